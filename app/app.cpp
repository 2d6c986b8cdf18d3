#include "app/app.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QPalette>

QString resource_path(const QString& file_name) {
    const QDir exe_dir(QCoreApplication::applicationDirPath());
    // An installed build keeps its data apart from bin/, where the install rules put it.
    const QString installed = exe_dir.absoluteFilePath(QStringLiteral(QUORVEX_DATA_DIR_FROM_BIN));
    const QDir base(QFileInfo(installed).isDir() ? installed : exe_dir.absolutePath());
    return QDir::toNativeSeparators(QDir::cleanPath(base.absoluteFilePath(file_name)));
}

void apply_dark_palette(QApplication& app) {
    const QColor text(230, 232, 236);
    const QColor base(40, 42, 48);

    QPalette palette;
    palette.setColor(QPalette::Window, QColor(30, 32, 36));
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, QColor(50, 52, 58));
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(45, 47, 54));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, QColor(255, 80, 80));
    palette.setColor(QPalette::Highlight, QColor(45, 140, 240));
    palette.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    app.setPalette(palette);
    app.setStyle(QStringLiteral("Fusion"));
}

App::App(int& argc, char** argv)
    : QApplication(argc, argv) {
    // Widgets take the name from here for their message boxes.
    setApplicationName(APP_NAME);
    apply_dark_palette(*this);
    setFont(QFont(QStringLiteral("Segoe UI"), 10));
    const QString icon_path = resource_path(ICON_FILE);
    if (QFileInfo::exists(icon_path))
        setWindowIcon(QIcon(icon_path));
}
