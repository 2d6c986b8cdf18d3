#pragma once

#include "ui/file/file_tab.h"
#include "ui/records/records_tab.h"
#include "ui/text/converter_tab.h"

#include <QMainWindow>
#include <QMenu>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>

#include <memory>

// The application's one window: the two workspaces, the status tip, the menus and the tray icon.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    MainWindow();
    ~MainWindow() override;

    void show_codepages();
    void show_about();
    void show_normal_from_tray();
    // Ctrl+S: "Save Output…" on the Text tab, "Convert & Save…" on the File tab, "Export…" on
    // the Records tab.
    void save_current();

    QTabWidget* tabs = nullptr;
    ConverterTab* text_tab = nullptr;
    FileTab* file_tab = nullptr;
    RecordsTab* records_tab = nullptr;
    QStatusBar* status = nullptr;
    QSystemTrayIcon* tray = nullptr;

protected:
    // A conversion on the File tab or an export on the Records tab is stopped only when the user
    // agrees; stopping it leaves its destination as it was.
    void closeEvent(QCloseEvent* event) override;
    // Asked each time the window would go to the tray, since a tray can come and go.
    [[nodiscard]] virtual bool _tray_available() const;

private:
    void _build_ui();
    void _setup_tray(const QString& icon_path);
    void _tray_activated(QSystemTrayIcon::ActivationReason reason);
    void _hide_to_tray();

    // The tray icon does not own its menu, and a menu cannot be parented to a tray icon.
    std::unique_ptr<QMenu> tray_menu;
};
