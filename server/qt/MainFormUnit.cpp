#include "qt/MainFormUnit.h"

#include "qt/AboutFormUnit.h"
#include "qt/ActivityListUnit.h"
#include "qt/ChangePasswordFormUnit.h"
#include "qt/CheckPasswordFormUnit.h"
#include "qt/ErrorBoxUnit.h"
#include "qt/InterfaceFormsUnit.h"
#include "qt/ShellDialogUnit.h"
#include "qt/icons/ShellIconsUnit.h"
#include "shell/InterfaceModeUnit.h"
#include "shell/ListenerSettingsUnit.h"
#include "shell/LogFileUnit.h"
#include "shell/SysOptionUnit.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <exception>

namespace {

QAction* NewAction(QObject* parent, const char* name, const QString& caption, const QIcon& icon) {
    auto* action = new QAction(icon, caption, parent);
    action->setObjectName(name);
    return action;
}

} // namespace

TMainForm::TMainForm(THandlerFactory factory, QWidget* parent) : QMainWindow(parent) {
    // The program's windows are made after this one and while it stands; they all write in the
    // interface family from here on. This window exists already, so it takes the font itself,
    // before its parts are made.
    UseInterfaceFont();
    setFont(QApplication::font());
    const TSysOption& options = CurrentOptions();
    // Start-up has already ended the program when the access settings do not parse.
    Listener_ = std::make_unique<TRequestListener>(std::move(factory), ListenerLimits(options),
                                                   ListenerAccess(options));
    CreateComponents();
    FormCreate();
}

TMainForm::~TMainForm() {
    FormDestroy();
}

void TMainForm::CreateComponents() {
    setObjectName("MainForm");
    setWindowIcon(AppIcon());
    resize(873, 500);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    ExitAction = NewAction(this, "ExitAction", "退出(&X)", ShellImage(TShellImage::Exit));
    OptionAction = NewAction(this, "OptionAction", "选项(&O)...", ShellImage(TShellImage::Option));
    ChangePasswordAction = NewAction(this, "ChangePasswordAction", "更改管理员密码(&C)",
                                     ShellImage(TShellImage::ChangePassword));
    AboutAction = NewAction(this, "AboutAction", "关于(&A)...", ShellImage(TShellImage::About));
    TestAction = NewAction(this, "TestAction", "测试(&T)", QIcon());
    connect(ExitAction, &QAction::triggered, this,
            [this] { RunAction([this] { ExitActionExecute(); }); });
    connect(OptionAction, &QAction::triggered, this,
            [this] { RunAction([this] { OptionActionExecute(); }); });
    connect(ChangePasswordAction, &QAction::triggered, this,
            [this] { RunAction([this] { ChangePasswordActionExecute(); }); });
    connect(AboutAction, &QAction::triggered, this,
            [this] { RunAction([this] { AboutActionExecute(); }); });
    connect(TestAction, &QAction::triggered, this,
            [this] { RunAction([this] { TestActionExecute(); }); });

    MainMenu = new QMenuBar(this);
    MainMenu->setObjectName("MainMenu");
    QMenu* fileMenu = MainMenu->addMenu("文件(&F)");
    fileMenu->setObjectName("FileMenu");
    fileMenu->addAction(ExitAction);
    QMenu* toolsMenu = MainMenu->addMenu("工具(&T)");
    toolsMenu->setObjectName("ToolsMenu");
    toolsMenu->addAction(OptionAction);
    toolsMenu->addAction(TestAction);
    toolsMenu->addSeparator();
    toolsMenu->addAction(ChangePasswordAction);
    QMenu* helpMenu = MainMenu->addMenu("帮助(&H)");
    helpMenu->setObjectName("HelpMenu");
    helpMenu->addAction(AboutAction);
    setMenuBar(MainMenu);

    ToolBar = new QToolBar(this);
    ToolBar->setObjectName("ToolBar");
    ToolBar->setMovable(false);
    ToolBar->setFloatable(false);
    ToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ToolBar->setIconSize(QSize(24, 24));
    // The tool bar belongs to the window; its menu entry to hide it would only confuse.
    ToolBar->toggleViewAction()->setVisible(false);
    const auto addButton = [this](QAction* action, const char* name) {
        ToolBar->addAction(action);
        auto* button = qobject_cast<QToolButton*>(ToolBar->widgetForAction(action));
        button->setObjectName(name);
        button->setAutoRaise(true);
    };
    addButton(OptionAction, "OptionButton");
    addButton(ChangePasswordAction, "ChangePasswordButton");
    ToolBar->addSeparator();
    addButton(AboutAction, "HelpButton");
    ToolBar->addSeparator();
    addButton(ExitAction, "ExitButton");
    addToolBar(Qt::TopToolBarArea, ToolBar);
    setContextMenuPolicy(Qt::NoContextMenu);

    InfoMemo = new QPlainTextEdit(this);
    InfoMemo->setObjectName("InfoMemo");
    InfoMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    InfoMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ActivityList = new TActivityList(this);
    // The text box keeps the whole width on top; the requests take the room below it.
    MainSplitter = new QSplitter(Qt::Vertical, this);
    MainSplitter->setObjectName("MainSplitter");
    MainSplitter->setChildrenCollapsible(false);
    MainSplitter->addWidget(InfoMemo);
    MainSplitter->addWidget(ActivityList);
    MainSplitter->setStretchFactor(0, 0);
    MainSplitter->setStretchFactor(1, 1);
    MainSplitter->setSizes({InfoMemo->fontMetrics().lineSpacing() * 4, 1000});
    setCentralWidget(MainSplitter);
    Listener_->SetActivitySink(ActivityList);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName("StatusBar");
    const auto addLabel = [this](const char* name) {
        auto* label = new QLabel(StatusBar);
        label->setObjectName(name);
        StatusBar->addPermanentWidget(label);
        return label;
    };
    lblPort = addLabel("lblPort");
    lblConnections = addLabel("lblConnections");
    lblRequests = addLabel("lblRequests");
    lblFailures = addLabel("lblFailures");
    lblDropped = addLabel("lblDropped");
    lblLog = addLabel("lblLog");
    lblLog->setStyleSheet("color: #b00000");
    lblLog->setVisible(false);
    setStatusBar(StatusBar);
    connect(ActivityList, &TActivityList::RowsAdded, this, &TMainForm::RefreshStatusBar);
    // Connections open and close without a row, and the day turns at midnight.
    auto* refresh = new QTimer(this);
    refresh->setObjectName("StatusTimer");
    connect(refresh, &QTimer::timeout, this, &TMainForm::RefreshStatusBar);
    refresh->start(500);
}

void TMainForm::RefreshStatusBar() {
    const QString port = QString::number(
        Listener_->Active() ? Listener_->Port() : ListenerPort(InterfaceMode, CurrentOptions()));
    lblPort->setText(Listener_->Active() ? "端口 " + port : "端口 " + port + " 未监听");
    lblConnections->setText("当前连接 " + QString::number(Listener_->OpenConnections()));
    const TActivityQueue::TDayCounts today = ActivityList->TodayCounts();
    lblRequests->setText("今日请求 " + QString::number(today.Requests));
    lblFailures->setText("今日失败 " + QString::number(today.Failures));
    const uint64_t dropped = ActivityList->Dropped();
    lblDropped->setText("列表未及显示 " + QString::number(dropped) + " 条");
    lblDropped->setVisible(dropped > 0);
    if (!LogFile)
        return;
    const TLogFailureView::TLook log = LogFailures_.Look(*LogFile);
    lblLog->setText(QString::fromStdString(log.StatusText));
    lblLog->setToolTip(QString::fromStdString(LogFile->FileName()));
    lblLog->setVisible(!log.StatusText.empty());
    if (log.NewFailure)
        ActivityList->Report(*log.NewFailure);
}

void TMainForm::FormCreate() {
    // Dates as yyyy-MM-dd and times as HH:mm:ss in whatever Qt shows, fixed for the whole run
    // so that a change of the desktop's regional settings cannot alter them. The handlers do not
    // depend on this: TDateTime fixes the same conventions in the core. Qt cannot take custom
    // formats, and the Swedish locale is the one whose short formats are exactly the ISO ones.
    QLocale locale(QLocale::Swedish, QLocale::Sweden);
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    QLocale::setDefault(locale);

    // The application's title is the mode's title (ApplicationTitle). It is not given to Qt as
    // the application display name: on X11 Qt appends that name to every window title that does
    // not already end with it, and each window must carry exactly its own title.
    const QString title = QString::fromStdString(InterfaceTitle(InterfaceMode));
    if (!title.isEmpty())
        setWindowTitle(title);
    StartListener();
}

void TMainForm::StartListener() {
    const int port = ListenerPort(InterfaceMode, CurrentOptions());
    // The start line only once the port accepts: an operator takes it to mean the desk is served.
    auto show = [this](const std::string& line) {
        if (!line.empty())
            InfoMemo->appendPlainText(QString::fromStdString(line));
    };
    try {
        Listener_->Start(port);
        show(ListenerStartLine(InterfaceMode));
        show(Listener_->ListeningLine());
        RefreshStatusBar();
    } catch (const std::exception& error) {
        show(ListenerFailureLine(InterfaceMode, error.what()));
        RefreshStatusBar();
        // Shown once the window is up, so that it opens all the same behind the message.
        const QString text = QString::fromUtf8(error.what());
        QTimer::singleShot(0, this, [this, text] { ShowErrorBox(this, text); });
    }
}

void TMainForm::FormDestroy() {
    StopListener();
}

void TMainForm::StopListener() {
    if (Listener_->Stop(StopWait)) {
        InfoMemo->appendPlainText(QString::fromUtf8(ListenerStopLine));
        return;
    }
    // The window is half destroyed by now: the box stands on its own.
    ShowErrorBox(nullptr, "仍有连接在处理请求，接口监听服务器未能及时停止。");
}

void TMainForm::RequestShutdown() {
    ShutdownRequested_ = true;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
            dialog->reject();
    }
    close();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // A shutdown may arrive while the password prompt is open; it wins over the prompt's answer.
    const bool confirmed = ShutdownRequested_ || CheckPassword(this);
    if (confirmed || ShutdownRequested_)
        event->accept();
    else
        event->ignore();
}

void TMainForm::RunAction(const std::function<void()>& handler) {
    RunGuarded(this, handler);
}

void TMainForm::ExitActionExecute() {
    close();
}

void TMainForm::OptionActionExecute() {
    if (CheckPassword(this))
        ShowModeOptionDialog();
}

void TMainForm::ChangePasswordActionExecute() {
    if (CheckPassword(this))
        ChangePassword(this);
}

void TMainForm::AboutActionExecute() {
    ShowAbout();
}

void TMainForm::TestActionExecute() {
    ShowModeTest(this);
}
