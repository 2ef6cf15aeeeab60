// Renders the program's windows offscreen to PNG files, one per entry of Shots below, so that they
// can be looked at without a display. Each image gets a plain caption bar with the window's icon
// and title, which an offscreen window does not draw.
#include "qt/AboutFormUnit.h"
#include "qt/ActivityListUnit.h"
#include "qt/ChangePasswordFormUnit.h"
#include "qt/CheckPasswordFormUnit.h"
#include "qt/MainFormUnit.h"
#include "shell/InterfaceModeUnit.h"
#include "shell/LogFileUnit.h"
#include "shell/SysOptionUnit.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

// Each entry yields one PNG: InterfaceMode is set to Mode before Make runs, so the window is built
// under that mode.
struct TShot {
    const char* Name; // file name without ".png"
    int Mode;         // InterfaceMode while the window is made
    std::function<std::unique_ptr<QWidget>()> Make;
};

// Fills every line edit of the form with the same text so the password fields show masked
// characters in the shot; returns the same form it was given.
std::unique_ptr<QWidget> TypedPassword(std::unique_ptr<QWidget> form) {
    for (auto* edit : form->findChildren<QLineEdit*>())
        edit->setText("secret");
    return form;
}

// The main window with one of its menus dropped down under its title, as an operator sees it.
std::unique_ptr<QWidget> MainFormMenu(int index) {
    // The form lives only inside this function; the returned QLabel holds a finished picture, so
    // nothing depends on the form after return.
    TMainForm form;
    form.show();
    QApplication::processEvents();
    QPixmap picture = form.grab();
    // Shots passes 0, 1 and 2 for the File, Tools and Help entries of the menu bar.
    QAction* title = form.menuBar()->actions().at(index);
    QMenu* menu = title->menu();
    // The menu is never popped up, so it is sized here before grab() renders it.
    menu->adjustSize();
    // actionGeometry is in menu bar coordinates; mapTo turns its bottom-left corner into form
    // coordinates, so the menu is painted just under its title.
    const QPoint below =
        form.menuBar()->mapTo(&form, form.menuBar()->actionGeometry(title).bottomLeft());
    QPainter(&picture).drawPixmap(below, menu->grab());
    auto shot = std::make_unique<QLabel>();
    shot->setPixmap(picture);
    // The label takes the form's title and icon so that WithCaption draws the main window's
    // caption, not an empty one.
    shot->setWindowTitle(form.windowTitle());
    shot->setWindowIcon(form.windowIcon());
    shot->setFixedSize(picture.size());
    return shot;
}

// The main window after a few requests of every outcome, as the front desk sees it.
std::unique_ptr<QWidget> MainFormWithActivity() {
    auto form = std::make_unique<TMainForm>();
    // The list is found by its object name and used without a null check.
    auto* list = form->findChild<TActivityList*>("ActivityList");
    // Second is the second past the fixed time used below, and Ms becomes the reported duration;
    // Reason is empty for rows that need none.
    struct {
        int Second;
        const char* Client;
        const char* Request;
        const char* Subject;
        TActivityOutcome Outcome;
        const char* Reason;
        int Ms;
    } rows[] = {
        {1, "192.168.1.20", "IssueCard", "1-12-5", TActivityOutcome::Succeeded, "", 12},
        {9, "192.168.1.20", "ReadCard", "-", TActivityOutcome::Succeeded, "", 8},
        {15, "192.168.1.21", "IssueCard", "2-3-8", TActivityOutcome::Failed, "", 214},
        {22, "192.168.1.20", "EraseCard", "-", TActivityOutcome::Succeeded, "", 9},
        {31, "192.168.1.21", "IssueCard", "-", TActivityOutcome::NoAnswer,
         "IssueCard needs 11 fields", 1},
        {40, "10.0.8.77", "-", "-", TActivityOutcome::Refused, "not in AllowedClients", 0},
        {47, "192.168.1.20", "-", "-", TActivityOutcome::NoAnswer, "请求超时", 30002},
        {55, "192.168.1.20", "IssueCard", "1-12-6", TActivityOutcome::Succeeded, "", 15},
    };
    // Rows are reported in table order, one activity each.
    for (const auto& row : rows) {
        TActivity activity;
        activity.Time = TDateTime::Encode({2026, 12, 12, 14, 0, row.Second});
        activity.Client = row.Client;
        activity.Request = row.Request;
        activity.Subject = row.Subject;
        activity.Outcome = row.Outcome;
        activity.Reason = row.Reason;
        activity.DurationMs = row.Ms;
        list->Report(activity);
    }
    // Lets the list handle pending events before the form is returned and shown.
    QApplication::processEvents();
    return form;
}

// Add a window here: one line with its file name, the interface mode and how to make it.
const TShot Shots[] = {
    {"main-doorlock", DoorlockInterface, [] { return std::make_unique<TMainForm>(); }},
    {"main-police", PoliceInterface, [] { return std::make_unique<TMainForm>(); }},
    {"main-member", MemberInterface, [] { return std::make_unique<TMainForm>(); }},
    {"main-activity", DoorlockInterface, MainFormWithActivity},
    {"main-menu-file", DoorlockInterface, [] { return MainFormMenu(0); }},
    {"main-menu-tools", DoorlockInterface, [] { return MainFormMenu(1); }},
    {"main-menu-help", DoorlockInterface, [] { return MainFormMenu(2); }},
    {"check-password", DoorlockInterface,
     [] { return TypedPassword(std::make_unique<TCheckPasswordForm>(nullptr)); }},
    {"change-password", DoorlockInterface,
     [] { return TypedPassword(std::make_unique<TChangePasswordForm>(nullptr)); }},
    {"about-doorlock", DoorlockInterface, [] { return std::make_unique<TAboutForm>(); }},
    {"about-police", PoliceInterface, [] { return std::make_unique<TAboutForm>(); }},
    {"about-member", MemberInterface, [] { return std::make_unique<TAboutForm>(); }},
};

// Frames the grabbed window: 1 pixel of gray border on the left, right and bottom, and a 28-pixel
// bar on top; for a 400x300 window the image is 402x329, with the content drawn at (1,28).
QImage WithCaption(QWidget& window) {
    const QPixmap content = window.grab();
    const int bar = 28;
    QImage image(content.width() + 2, content.height() + bar + 1, QImage::Format_ARGB32);
    image.fill(QColor(0x60, 0x60, 0x60));
    QPainter p(&image);
    p.fillRect(QRect(1, 1, content.width(), bar - 1), QColor(0xdd, 0xe6, 0xf2));
    const QIcon icon = window.windowIcon();
    // The 16-pixel icon sits at (7,6), and the title text starts at x 29 with an icon or at x 9
    // without one.
    if (!icon.isNull())
        p.drawPixmap(7, 6, icon.pixmap(16, 16));
    QFont font = window.font();
    font.setPixelSize(13);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRect(icon.isNull() ? 9 : 29, 1, content.width() - 60, bar - 1),
               Qt::AlignVCenter | Qt::AlignLeft, window.windowTitle());
    // The close mark is centred in a 20-pixel box that ends 6 pixels before the content's right
    // edge.
    p.drawText(QRect(content.width() - 26, 1, 20, bar - 1), Qt::AlignCenter, "✕");
    p.drawPixmap(1, bar, content);
    return image;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // The first argument chooses the output folder; otherwise the built-in screenshot folder is
    // used.
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : HALVANE_SCREENSHOT_DIR;
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
        return 1;
    }
    // The windows read the program-wide objects; they live in a scratch folder here.
    QTemporaryDir scratch;
    TLogFile log(scratch.filePath("screenshots.LOG").toStdString());
    TSysOption options(scratch.filePath("Option.ini").toStdString());
    options.DoorlockPortNo = options.PolicePortNo = options.MemberPortNo = 0;
    // The globals point at these locals and are reset to null before main returns, so they never
    // outlive the objects.
    LogFile = &log;
    SysOption = &options;

    int failures = 0;
    for (const TShot& shot : Shots) {
        InterfaceMode = shot.Mode;
        // Make runs only after the mode is set, because the windows read InterfaceMode when they
        // are built.
        std::unique_ptr<QWidget> window = shot.Make();
        // Showing the window and processing events lays it out before WithCaption grabs it.
        window->show();
        QApplication::processEvents();
        const QString file = QDir(folder).filePath(QString(shot.Name) + ".png");
        // A failed save is counted and the loop goes on, so one unwritable file does not stop the
        // other shots; any failure makes the exit code 1.
        if (WithCaption(*window).save(file)) {
            std::printf("%s\n", qPrintable(file));
        } else {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            ++failures;
        }
        // The window is hidden here and destroyed by its unique_ptr at the end of the iteration.
        window->hide();
    }
    InterfaceMode = 0;
    SysOption = nullptr;
    LogFile = nullptr;
    return failures == 0 ? 0 : 1;
}
