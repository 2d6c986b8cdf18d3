#include "app/main_window.h"

#include "app/app.h"
#include "core/tables.h"
#include "ui/qt_text.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStringList>
#include <QStyle>

#include <unicode/uversion.h>

namespace {

const QString GEOMETRY_KEY = QStringLiteral("window/geometry");

QString icu_version() {
    UVersionInfo version;
    u_getVersion(version);
    char text[U_MAX_VERSION_STRING_LENGTH];
    u_versionToString(version, text);
    return QString::fromLatin1(text);
}

} // namespace

MainWindow::MainWindow() {
    setWindowTitle(APP_NAME);
    // A smaller screen gets a window that fits its free area with room for the window manager's
    // title bar and borders, which are not known before the window is shown.
    const QRect free = screen()->availableGeometry();
    const int frame = 2 * style()->pixelMetric(QStyle::PM_TitleBarHeight);
    resize(QSize(1100, 800).boundedTo(free.size() - QSize(frame / 2, frame)));
    const QString icon_path = resource_path(ICON_FILE);
    if (QFileInfo::exists(icon_path))
        setWindowIcon(QIcon(icon_path));
    _build_ui();
    _setup_tray(icon_path);
    // Damaged or missing, the saved geometry leaves the start size in place; Qt takes some
    // truncated records for a window of a pixel.
    const QSize start = size();
    if (!restoreGeometry(QSettings().value(GEOMETRY_KEY).toByteArray()) ||
        width() < minimumSizeHint().width() || height() < minimumSizeHint().height())
        resize(start);
}

MainWindow::~MainWindow() {
    QSettings().setValue(GEOMETRY_KEY, saveGeometry());
}

void MainWindow::_build_ui() {
    tabs = new QTabWidget(this);
    tabs->setObjectName("tabs");
    text_tab = new ConverterTab;
    text_tab->setObjectName("text_tab");
    file_tab = new FileTab;
    file_tab->setObjectName("file_tab");
    tabs->addTab(text_tab, tr("Text"));
    records_tab = new RecordsTab;
    records_tab->setObjectName("records_tab");
    tabs->addTab(file_tab, tr("File"));
    tabs->addTab(records_tab, tr("Records"));
    setCentralWidget(tabs);

    status = statusBar();
    status->setObjectName("status");
    auto* tip =
        new QLabel(tr("Tip: choose proper EBCDIC code page. Hex mode accepts '0x' and spaces."));
    tip->setObjectName("tip");
    status->addPermanentWidget(tip, 1);

    QMenu* help_menu = menuBar()->addMenu(tr("&Help"));
    QAction* codepages_action = help_menu->addAction(tr("Supported EBCDIC codepages"));
    codepages_action->setShortcut(Qt::Key_F1);
    QAction* about_action = help_menu->addAction(tr("About %1").arg(APP_NAME));
    QMenu* view_menu = menuBar()->addMenu(tr("&View"));
    QAction* minimize_action = view_menu->addAction(tr("Minimize to tray"));
    // Keys without a menu entry of their own: saving acts on the current tab, quitting as Exit.
    auto* save_action = new QAction(tr("Save"), this);
    save_action->setShortcut(QKeySequence::Save);
    addAction(save_action);
    auto* quit_action = new QAction(tr("Quit"), this);
    quit_action->setShortcut(Qt::CTRL | Qt::Key_Q);
    addAction(quit_action);
    // Outside a dialog a push button ignores Return unless told otherwise.
    for (QWidget* tab : {static_cast<QWidget*>(file_tab), static_cast<QWidget*>(records_tab)})
        for (QPushButton* button : tab->findChildren<QPushButton*>())
            button->setAutoDefault(true);

    connect(codepages_action, &QAction::triggered, this, &MainWindow::show_codepages);
    connect(about_action, &QAction::triggered, this, &MainWindow::show_about);
    connect(minimize_action, &QAction::triggered, this, &MainWindow::_hide_to_tray);
    connect(save_action, &QAction::triggered, this, &MainWindow::save_current);
    connect(quit_action, &QAction::triggered, qApp, &QCoreApplication::quit);
}

void MainWindow::_setup_tray(const QString& icon_path) {
    tray = new QSystemTrayIcon(this);
    tray->setObjectName("tray");
    tray->setIcon(QFileInfo::exists(icon_path) ? QIcon(icon_path) : windowIcon());
    tray->setToolTip(APP_NAME);

    tray_menu = std::make_unique<QMenu>();
    tray_menu->setObjectName("tray_menu");
    QAction* show_action = tray_menu->addAction(tr("Show"));
    QAction* hide_action = tray_menu->addAction(tr("Hide"));
    tray_menu->addSeparator();
    QAction* exit_action = tray_menu->addAction(tr("Exit"));

    connect(show_action, &QAction::triggered, this, &MainWindow::show_normal_from_tray);
    connect(hide_action, &QAction::triggered, this, &MainWindow::_hide_to_tray);
    connect(exit_action, &QAction::triggered, qApp, &QCoreApplication::quit);
    tray->setContextMenu(tray_menu.get());
    connect(tray, &QSystemTrayIcon::activated, this, &MainWindow::_tray_activated);
    tray->show();
}

void MainWindow::show_codepages() {
    QStringList lines;
    for (const quorvex::Choice& page : quorvex::EBCDIC_CODEPAGES)
        lines << utf8_qstring(quorvex::codepage_line(page));
    // The mixed pages follow the single-byte ones, below them in the same box.
    QStringList mixed{tr("Mixed single- and double-byte pages:")};
    for (const quorvex::Choice& page : quorvex::MIXED_CODEPAGES)
        mixed << utf8_qstring(quorvex::codepage_line(page));
    QMessageBox box(QMessageBox::Information, tr("EBCDIC Codepages"), lines.join(u'\n'),
                    QMessageBox::Ok, this);
    box.setInformativeText(mixed.join(u'\n'));
    box.exec();
}

void MainWindow::show_about() {
    QMessageBox::about(
        this, tr("About %1").arg(APP_NAME),
        tr("%1 %2\n\nConverts data between IBM EBCDIC code pages and ASCII, ISO-8859-1 or "
           "UTF-8.\n\nQt %3, ICU %4")
            .arg(APP_NAME, QStringLiteral(QUORVEX_VERSION), QString::fromLatin1(qVersion()),
                 icu_version()));
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // An index or a filter is only reading; it stops without asking.
    const QString running =
        file_tab->busy() ? tr("A conversion is still running. Stop it and close the window?")
        : records_tab->exporting() ? tr("An export is still running. Stop it and close the window?")
                                   : QString();
    if (!running.isEmpty() && QMessageBox::question(this, APP_NAME, running) != QMessageBox::Yes) {
        event->ignore();
        return;
    }
    file_tab->cancel();
    records_tab->cancel();
    QMainWindow::closeEvent(event);
}

void MainWindow::save_current() {
    if (tabs->currentWidget() == text_tab)
        text_tab->btn_save->click();
    else if (tabs->currentWidget() == records_tab)
        records_tab->btn_export->click();
    else
        file_tab->save_action();
}

void MainWindow::show_normal_from_tray() {
    // A window minimised before it went to the tray would otherwise come back iconic.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

bool MainWindow::_tray_available() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void MainWindow::_tray_activated(QSystemTrayIcon::ActivationReason reason) {
    if (reason != QSystemTrayIcon::Trigger)
        return;
    if (isHidden())
        show_normal_from_tray();
    else
        _hide_to_tray();
}

void MainWindow::_hide_to_tray() {
    // A hidden window needs the tray to come back; without one it waits in the taskbar instead.
    if (_tray_available())
        hide();
    else
        setWindowState(windowState() | Qt::WindowMinimized);
}
