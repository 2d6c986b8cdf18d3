#pragma once

#include <QApplication>
#include <QString>

inline const QString APP_NAME = QStringLiteral("Quorvex");
inline const QString ICON_FILE = QStringLiteral("quorvex.ico");

// Absolute path of a file in the resource directory; whether it exists is the caller's test.
[[nodiscard]] QString resource_path(const QString& file_name);

// The window's colours: its own dark or light palette, or the one of the two that matches the
// desktop's, which is read once at start. The dark one is the default.
enum class Theme { dark, light, desktop };

void apply_dark_palette(QApplication& app);
void apply_light_palette(QApplication& app);
// Sets the palette of `theme`; the style is left alone.
void apply_theme(QApplication& app, Theme theme);
// Whether the desktop's own palette draws light text on a dark window.
[[nodiscard]] bool desktop_is_dark();
// The theme in the settings, the dark one when none or a damaged one is saved.
[[nodiscard]] Theme saved_theme();
void save_theme(Theme theme);

// The application object: palette, style, default font and icon, all set up in the constructor.
class App : public QApplication {
    Q_OBJECT

public:
    App(int& argc, char** argv);
};
