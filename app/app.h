#pragma once

#include <QApplication>
#include <QString>

inline const QString APP_NAME = QStringLiteral("Quorvex");
inline const QString ICON_FILE = QStringLiteral("quorvex.ico");

// Absolute path of a file in the resource directory; whether it exists is the caller's test.
[[nodiscard]] QString resource_path(const QString& file_name);

void apply_dark_palette(QApplication& app);

// The application object: palette, style, default font and icon, all set up in the constructor.
class App : public QApplication {
    Q_OBJECT

public:
    App(int& argc, char** argv);
};
