#include "app/main_window.h"

#include "app/app.h"
#include "core/tables.h"
#include "ui/qt_text.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QStringList>
#include <QTabWidget>

MainWindow::MainWindow() {
    setWindowTitle(APP_NAME);
    resize(1100, 800);
    const QString icon_path = resource_path(ICON_FILE);
    if (QFileInfo::exists(icon_path))
        setWindowIcon(QIcon(icon_path));
    _build_ui();
    _setup_tray(icon_path);
}

void MainWindow::_build_ui() {
    auto* tabs = new QTabWidget(this);
    tabs->setObjectName("tabs");
    text_tab = new ConverterTab;
    text_tab->setObjectName("text_tab");
    file_tab = new FileTab;
    file_tab->setObjectName("file_tab");
    tabs->addTab(text_tab, tr("Text"));
    tabs->addTab(file_tab, tr("File"));
    setCentralWidget(tabs);

    status = statusBar();
    status->setObjectName("status");
    auto* tip =
        new QLabel(tr("Tip: choose proper EBCDIC code page. Hex mode accepts '0x' and spaces."));
    tip->setObjectName("tip");
    status->addPermanentWidget(tip, 1);

    QMenu* help_menu = menuBar()->addMenu(tr("&Help"));
    QAction* codepages_action = help_menu->addAction(tr("Supported EBCDIC codepages"));
    QMenu* view_menu = menuBar()->addMenu(tr("&View"));
    QAction* minimize_action = view_menu->addAction(tr("Minimize to tray"));

    connect(codepages_action, &QAction::triggered, this, &MainWindow::show_codepages);
    connect(minimize_action, &QAction::triggered, this, &MainWindow::_hide_to_tray);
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
    QMessageBox::information(this, tr("EBCDIC Codepages"), lines.join(u'\n'));
}

void MainWindow::show_normal_from_tray() {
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
