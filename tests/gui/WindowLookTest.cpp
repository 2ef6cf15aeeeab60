// How the windows look on the offscreen platform: one font family everywhere, and the test
// dialogs' labels on the line of their fields.
#include "GuiTestSupport.h"

#include "qt/AboutFormUnit.h"
#include "qt/ChangePasswordFormUnit.h"
#include "qt/CheckPasswordFormUnit.h"
#include "qt/DoorlockTestFormUnit.h"
#include "qt/ErrorBoxUnit.h"
#include "qt/MainFormUnit.h"
#include "qt/MemberTestFormUnit.h"
#include "qt/ShellDialogUnit.h"

#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// The first and last row of `area` in which a pixel is dark enough to be ink of a glyph; the
// field frames and the dialog's background are lighter.
std::pair<int, int> InkRows(const QImage& image, const QRect& area) {
    int first = -1;
    int last = -1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (qGray(image.pixel(x, y)) < 110) {
                if (first < 0)
                    first = y;
                last = y;
                break;
            }
        }
    }
    return {first, last};
}

// Every widget of `window` whose font does not resolve to the interface family, by name.
QStringList OtherFamilies(QWidget* window) {
    QStringList others;
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* widget : widgets) {
        const QString family = QFontInfo(widget->font()).family();
        if (family != QLatin1String(InterfaceFontFamily))
            others << QStringLiteral("%1 %2: %3")
                          .arg(QString::fromLatin1(widget->metaObject()->className()),
                               widget->objectName(), family);
    }
    return others;
}

using TMakeDialog = std::function<std::unique_ptr<QWidget>()>;

} // namespace

class WindowLookTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { StopModalWatches(); }

    // The program sets its look with the main window, so each window is made while one stands.
    void everyWindowWritesInOneFamily() {
        TProgramObjects objects(DoorlockInterface);
        SysOption->DoorlockPortNo = 0;
        TMainForm main;
        QVERIFY2(OtherFamilies(&main).isEmpty(), qPrintable(OtherFamilies(&main).join(", ")));
        for (QAction* title : main.menuBar()->actions())
            QCOMPARE(OtherFamilies(title->menu()), QStringList());

        const std::pair<const char*, TMakeDialog> dialogs[] = {
            {"password prompt", [&] { return std::make_unique<TCheckPasswordForm>(&main); }},
            {"password change", [&] { return std::make_unique<TChangePasswordForm>(&main); }},
            {"about", [] { return std::make_unique<TAboutForm>(); }},
            {"door-lock test", [] { return std::make_unique<TDoorlockTestForm>(); }},
            {"member test", [] { return std::make_unique<TMemberTestForm>(); }},
        };
        for (const auto& [name, make] : dialogs) {
            const std::unique_ptr<QWidget> dialog = make();
            QVERIFY2(OtherFamilies(dialog.get()).isEmpty(),
                     qPrintable(name + (": " + OtherFamilies(dialog.get()).join(", "))));
        }

        // Message boxes are windows of their own: they take the application's font.
        for (const bool error : {false, true}) {
            QStringList others = {"no box"};
            WhenModal<QMessageBox>([&](QMessageBox* box) {
                others = OtherFamilies(box);
                box->accept();
            });
            if (error)
                ShowErrorBox(&main, "错误");
            else
                ShowPrompt(&main, QMessageBox::Information, "提示");
            QCOMPARE(others, QStringList());
        }
    }

    // The field shows the label's caption, so that the same glyphs are compared: the caption
    // must cover the same rows in both.
    void labelsReadOnTheLineOfTheirField_data() {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("field");
        const char* const doorlock[][2] = {
            {"Label2", "RoomBuildingCodeTxt"}, {"Label3", "RoomFloorCodeTxt"},
            {"Label4", "RoomNoTxt"},           {"Label7", "CheckInDateTimeTxt"},
            {"Label8", "CheckOutDateTimeTxt"}, {"Label1", "CardNoTxt"}};
        for (const auto& [label, field] : doorlock)
            QTest::addRow("door lock %s", label) << "doorlock" << label << field;
        const char* const member[][2] = {
            {"Label3", "ChannelCmb"}, {"Label1", "CardNoEdit"}, {"Label2", "PasswordEdit"}};
        for (const auto& [label, field] : member)
            QTest::addRow("member %s", label) << "member" << label << field;
    }

    void labelsReadOnTheLineOfTheirField() {
        QFETCH(QString, dialog);
        QFETCH(QString, label);
        QFETCH(QString, field);
        std::unique_ptr<QWidget> form;
        if (dialog == "doorlock")
            form = std::make_unique<TDoorlockTestForm>();
        else
            form = std::make_unique<TMemberTestForm>();
        auto* caption = form->findChild<QLabel*>(label);
        auto* box = form->findChild<QWidget*>(field);
        QVERIFY(caption && box);
        if (auto* edit = qobject_cast<QLineEdit*>(box))
            edit->setText(caption->text());
        else if (auto* combo = qobject_cast<QComboBox*>(box))
            combo->setEditText(caption->text());
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));

        const QImage image = form->grab().toImage();
        const auto labelInk = InkRows(image, caption->geometry());
        // Inside the field's frame, left of a combo box's arrow.
        const auto fieldInk = InkRows(image, box->geometry().adjusted(3, 3, -24, -3));
        QVERIFY(labelInk.first >= 0 && fieldInk.first >= 0);
        QVERIFY2(qAbs(labelInk.first - fieldInk.first) <= 1 &&
                     qAbs(labelInk.second - fieldInk.second) <= 1,
                 qPrintable(QStringLiteral("caption in rows %1..%2, field text in rows %3..%4")
                                .arg(labelInk.first)
                                .arg(labelInk.second)
                                .arg(fieldInk.first)
                                .arg(fieldInk.second)));
        // The caption is whole: the label is as wide and high as the caption needs.
        QVERIFY(caption->width() >= caption->sizeHint().width());
        QVERIFY(caption->height() >= caption->sizeHint().height());
    }
};

QTEST_MAIN(WindowLookTest)
#include "WindowLookTest.moc"
