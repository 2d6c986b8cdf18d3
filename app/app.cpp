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
    // Every role is set, so that no text takes the desktop theme's colour onto a dark ground:
    // text reaches 4.5:1 against its background, placeholders and disabled text 3:1.
    const QColor text(230, 232, 236);
    const QColor dimmed(128, 132, 140);
    const QColor base(40, 42, 48);

    QPalette palette;
    palette.setColor(QPalette::Window, QColor(30, 32, 36));
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, QColor(50, 52, 58));
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, QColor(150, 154, 162));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(45, 47, 54));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, QColor(255, 110, 110));
    palette.setColor(QPalette::Highlight, QColor(30, 110, 200));
    palette.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    palette.setColor(QPalette::Link, QColor(100, 170, 255));
    palette.setColor(QPalette::LinkVisited, QColor(190, 140, 255));
    // The shades that frames and bevels are drawn with, lightest to darkest.
    palette.setColor(QPalette::Light, QColor(70, 73, 80));
    palette.setColor(QPalette::Midlight, QColor(55, 58, 64));
    palette.setColor(QPalette::Mid, QColor(38, 40, 45));
    palette.setColor(QPalette::Dark, QColor(20, 21, 24));
    palette.setColor(QPalette::Shadow, QColor(0, 0, 0));
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText})
        palette.setColor(QPalette::Disabled, role, dimmed);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(70, 74, 82));
    palette.setColor(QPalette::Disabled, QPalette::HighlightedText, QColor(180, 184, 190));
    app.setPalette(palette);
    app.setStyle(QStringLiteral("Fusion"));
}

App::App(int& argc, char** argv)
    : QApplication(argc, argv) {
    // Widgets take the name from here for their message boxes, and the settings their place.
    setApplicationName(APP_NAME);
    setOrganizationName(APP_NAME);
    apply_dark_palette(*this);
    setFont(QFont(QStringLiteral("Segoe UI"), 10));
    const QString icon_path = resource_path(ICON_FILE);
    if (QFileInfo::exists(icon_path))
        setWindowIcon(QIcon(icon_path));
}
