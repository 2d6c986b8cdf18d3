#pragma once

#include "ui/file/file_tab.h"
#include "ui/records/records_tab.h"
#include "ui/text/converter_tab.h"

#include <QLabel>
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
    // Lists the window's keys with what they do.
    void show_shortcuts();
    void show_normal_from_tray();
    // Ctrl+S: "Save Output…" on the Text tab, "Convert & Save…" on the File tab, "Export…" on
    // the Records tab.
    void save_current();
    // Ctrl+O: a file into the Text tab's input, the File tab's source or the Records tab's data.
    void open_current();
    // Opens a file of the recent list in the tab it was opened in; one that is gone leaves it.
    void open_recent(const QString& entry);

    // The recent list's entries, newest first: "file:" or "records:", then the path.
    [[nodiscard]] static QStringList recent_files();

    QTabWidget* tabs = nullptr;
    ConverterTab* text_tab = nullptr;
    FileTab* file_tab = nullptr;
    RecordsTab* records_tab = nullptr;
    QStatusBar* status = nullptr;
    QSystemTrayIcon* tray = nullptr;
    QMenu* recent_menu = nullptr;
    QAction* save_action = nullptr;
    QAction* filter_action = nullptr;
    QAction* goto_action = nullptr;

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
    void _tab_changed();
    void _add_recent(const QString& kind, const QString& path);
    void _fill_recent_menu();

    QLabel* tip = nullptr;
    // The actions the shortcut list names, in its order.
    QList<QAction*> keyed_actions;

    // The tray icon does not own its menu, and a menu cannot be parented to a tray icon.
    std::unique_ptr<QMenu> tray_menu;
};
