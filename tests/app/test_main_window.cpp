#include "app/app.h"
#include "app/main_window.h"
#include "tests/support/dialogs.h"
#include "tests/support/settings.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QStyle>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// The same window with the desktop's tray answered by the test, counting closes so that a hide
// cannot pass for one.
class TrayWindow : public MainWindow {
public:
    explicit TrayWindow(bool tray_available)
        : tray_available(tray_available) {}

    int closes = 0;

protected:
    bool _tray_available() const override { return tray_available; }
    void closeEvent(QCloseEvent* event) override {
        ++closes;
        MainWindow::closeEvent(event);
    }

private:
    bool tray_available;
};

QAction* menu_action(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

QMenu* menu_bar_menu(MainWindow& window, const QString& title) {
    for (QAction* action : window.menuBar()->actions())
        if (action->text() == title)
            return action->menu();
    return nullptr;
}

QAction* tray_action(MainWindow& window, const QString& text) {
    return menu_action(window.tray->contextMenu(), text);
}

// WCAG 2 relative luminance of an sRGB colour.
double luminance(const QColor& colour) {
    auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Ends a loop that nothing else ends, so a fault fails the test instead of hanging it.
class Watchdog {
public:
    Watchdog() {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        timer.start(10000);
    }

private:
    QTimer timer;
};

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void start_state();
    void fits_the_screen();
    void keyboard();
    void about();
    void geometry_is_remembered();
    void menus();
    void palette_contrast_data();
    void palette_contrast();
    void style_and_font();
    void icon();
    void show_codepages();
    void tray_icon();
    void tray_table_data();
    void tray_table();
    void minimised_window_and_the_click_toggle();
    void without_tray_the_window_is_minimised_data();
    void without_tray_the_window_is_minimised();
    void offscreen_desktop_has_no_tray();
    void exit_while_hidden_ends_the_loop();
    void closing_the_window_ends_the_loop();
    void closing_during_a_conversion_asks_data();
    void closing_during_a_conversion_asks();
    void closing_while_records_are_read();
};

void TestMainWindow::init() {
    QSettings().clear();
}

void TestMainWindow::start_state() {
    MainWindow window;
    // 1100 x 800 where the screen has room, else what its free area holds with a window frame.
    const QRect free = window.screen()->availableGeometry();
    const int title_bar = window.style()->pixelMetric(QStyle::PM_TitleBarHeight);
    QVERIFY2(window.width() <= free.width() && window.height() + title_bar <= free.height(),
             qPrintable(QStringLiteral("%1 x %2 on %3 x %4")
                            .arg(window.width())
                            .arg(window.height())
                            .arg(free.width())
                            .arg(free.height())));
    if (free.width() >= 1200 && free.height() >= 900)
        QCOMPARE(window.size(), QSize(1100, 800));
    else
        QVERIFY(window.height() < 800);
    QCOMPARE(window.windowTitle(), QStringLiteral("Quorvex"));
    QVERIFY(window.parent() == nullptr);

    auto* tabs = qobject_cast<QTabWidget*>(window.centralWidget());
    QVERIFY(tabs != nullptr);
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Text"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("File"));
    QCOMPARE(tabs->tabText(2), QStringLiteral("Records"));
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(tabs->widget(0), window.text_tab);
    QCOMPARE(tabs->widget(1), window.file_tab);
    QCOMPARE(window.text_tab->objectName(), QStringLiteral("text_tab"));
    QCOMPARE(window.file_tab->objectName(), QStringLiteral("file_tab"));
    QCOMPARE(tabs->widget(2), window.records_tab);
    QCOMPARE(window.records_tab->objectName(), QStringLiteral("records_tab"));

    QCOMPARE(window.status, window.statusBar());
    const QList<QLabel*> labels = window.status->findChildren<QLabel*>();
    QCOMPARE(labels.size(), 1);
    QCOMPARE(
        labels.first()->text(),
        QStringLiteral("Tip: choose proper EBCDIC code page. Hex mode accepts '0x' and spaces."));

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.status->currentMessage(), QString());
    // A permanent widget with stretch takes the bar's whole width but the size grip's.
    QVERIFY2(labels.first()->width() > window.status->width() * 9 / 10,
             qPrintable(QStringLiteral("tip %1 of bar %2")
                            .arg(labels.first()->width())
                            .arg(window.status->width())));
}

void TestMainWindow::fits_the_screen() {
    MainWindow window;
    const QRect free = window.screen()->availableGeometry();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QSize least = window.minimumSizeHint();
    QVERIFY2(least.width() <= 1000, qPrintable(QString::number(least.width())));
    QVERIFY2(least.height() <= free.height() - 60, qPrintable(QString::number(least.height())));

    // At the start width, or the screen's if narrower, every control shows whole on every tab.
    window.resize(std::min(1100, free.width()), window.height());
    for (QWidget* tab :
         {static_cast<QWidget*>(window.text_tab), static_cast<QWidget*>(window.file_tab),
          static_cast<QWidget*>(window.records_tab)}) {
        window.tabs->setCurrentWidget(tab);
        QCoreApplication::processEvents();
        QList<std::pair<QRect, QString>> placed;
        for (QWidget* control : tab->findChildren<QWidget*>()) {
            const bool button = qobject_cast<QAbstractButton*>(control) != nullptr;
            if (!control->isVisible() || (!button && !qobject_cast<QComboBox*>(control)))
                continue;
            const QRect place(control->mapTo(&window, QPoint(0, 0)), control->size());
            const QString name = control->objectName() + " in " + tab->objectName();
            QVERIFY2(window.rect().contains(place), qPrintable(name));
            // A control left out of the layout sits on top of another one.
            for (const auto& [other, other_name] : placed)
                QVERIFY2(!place.intersects(other), qPrintable(name + " covers " + other_name));
            placed.append({place, name});
            // A button shows its whole text; a selector at least its shortest form.
            const int needed =
                button ? control->sizeHint().width() : control->minimumSizeHint().width();
            QVERIFY2(
                control->width() >= needed,
                qPrintable(
                    QStringLiteral("%1: %2 of %3").arg(name).arg(control->width()).arg(needed)));
        }
    }
}

void TestMainWindow::keyboard() {
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // Ctrl+S saves from the current tab: the output's save dialog, or the File tab's request.
    support::SeenDialog dialog;
    support::answer_modals(&window, {support::choose_file(dialog, QDir::tempPath(), {})});
    window.text_tab->output->setPlainText(QStringLiteral("x"));
    QTest::keySequence(&window, QKeySequence::Save);
    QCOMPARE(dialog.title, QStringLiteral("Save Output"));

    window.tabs->setCurrentWidget(window.file_tab);
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    support::SeenBox pick;
    support::answer_modals(&window, {support::read_box(pick)});
    QTest::keySequence(&window, QKeySequence::Save);
    QCOMPARE(pick.text, QStringLiteral("Pick a source file first."));

    // Return presses the File tab's focused button as it does the Text tab's.
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.file_tab->btn_conv->setFocus();
    support::SeenBox pressed;
    support::answer_modals(&window, {support::read_box(pressed)});
    QTest::keyClick(window.file_tab->btn_conv, Qt::Key_Return);
    QCOMPARE(pressed.text, QStringLiteral("Pick a source file first."));

    // F1 lists the code pages.
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    support::SeenBox pages;
    support::answer_modals(&window, {support::read_box(pages)});
    QTest::keyClick(&window, Qt::Key_F1);
    QCOMPARE(pages.title, QStringLiteral("EBCDIC Codepages"));

    // Ctrl+Q ends the run as "Exit" does.
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTimer::singleShot(0, &window,
                       [&] { QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier); });
    const Watchdog watchdog;
    QCOMPARE(QApplication::exec(), 0);
}

void TestMainWindow::about() {
    MainWindow window;
    support::SeenBox box;
    support::answer_modals(&window, {support::read_box(box)});
    menu_action(menu_bar_menu(window, "&Help"), "About Quorvex")->trigger();

    QVERIFY(box.seen);
    QCOMPARE(box.title, QStringLiteral("About Quorvex"));
    QCOMPARE(box.parent, static_cast<QWidget*>(&window));
    const QStringList lines = box.text.split(u'\n');
    QCOMPARE(lines.value(0), QStringLiteral("Quorvex 1.0.0"));
    QVERIFY2(lines.value(2).contains(QStringLiteral("EBCDIC")), qPrintable(box.text));
    QVERIFY2(
        QRegularExpression(
            QStringLiteral("^Qt %1, ICU \\d+\\.\\d+").arg(QRegularExpression::escape(qVersion())))
            .match(lines.value(4))
            .hasMatch(),
        qPrintable(box.text));
}

void TestMainWindow::geometry_is_remembered() {
    QSize size;
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        size = (window.size() - QSize(120, 90)).expandedTo(window.minimumSizeHint());
        window.resize(size);
        QTRY_COMPARE(window.size(), size);
    }
    {
        MainWindow window;
        QCOMPARE(window.size(), size);
    }
    // A damaged settings file gives the start size.
    const QString path = QSettings().fileName();
    QSettings().clear();
    MainWindow fresh;
    const QSize start = fresh.size();
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[window]\ngeometry=@ByteArray(\\x1\\xd9\\xd0\\xcb\\0\\x3)\n\xff\xfe[[\n");
    }
    MainWindow damaged;
    QCOMPARE(damaged.size(), start);
}

void TestMainWindow::menus() {
    MainWindow window;
    QStringList titles;
    for (QAction* action : window.menuBar()->actions())
        titles << action->text();
    QCOMPARE(titles, (QStringList{"&Help", "&View"}));

    QStringList help;
    for (QAction* action : menu_bar_menu(window, "&Help")->actions())
        help << action->text();
    QCOMPARE(help, (QStringList{"Supported EBCDIC codepages", "About Quorvex"}));

    QStringList view;
    for (QAction* action : menu_bar_menu(window, "&View")->actions())
        view << action->text();
    QCOMPARE(view, QStringList{"Minimize to tray"});
}

void TestMainWindow::palette_contrast_data() {
    QTest::addColumn<QPalette::ColorGroup>("group");
    QTest::addColumn<QPalette::ColorRole>("text");
    QTest::addColumn<QPalette::ColorRole>("background");
    QTest::addColumn<double>("minimum");

    // Each pair that a widget draws text with: labels and message boxes on the window, editors
    // and lists on the base, buttons, tool tips, selections and links.
    const struct {
        const char* name;
        QPalette::ColorRole text;
        QPalette::ColorRole background;
    } pairs[] = {
        {"window text on window", QPalette::WindowText, QPalette::Window},
        {"text on base", QPalette::Text, QPalette::Base},
        {"text on alternate base", QPalette::Text, QPalette::AlternateBase},
        {"button text on button", QPalette::ButtonText, QPalette::Button},
        {"tool tip text on tool tip", QPalette::ToolTipText, QPalette::ToolTipBase},
        {"highlighted text on highlight", QPalette::HighlightedText, QPalette::Highlight},
        {"bright text on window", QPalette::BrightText, QPalette::Window},
        {"bright text on button", QPalette::BrightText, QPalette::Button},
        {"link on base", QPalette::Link, QPalette::Base},
        {"visited link on base", QPalette::LinkVisited, QPalette::Base},
        {"placeholder on base", QPalette::PlaceholderText, QPalette::Base},
    };
    const std::pair<const char*, QPalette::ColorGroup> groups[] = {
        {"active", QPalette::Active},
        {"inactive", QPalette::Inactive},
        {"disabled", QPalette::Disabled}};
    for (const auto& [group_name, group] : groups)
        for (const auto& pair : pairs) {
            // Placeholders and disabled text need only be legible, not read at length.
            const bool secondary =
                group == QPalette::Disabled || pair.text == QPalette::PlaceholderText;
            QTest::addRow("%s %s", group_name, pair.name)
                << group << pair.text << pair.background << (secondary ? 3.0 : 4.5);
        }
}

void TestMainWindow::palette_contrast() {
    QFETCH(QPalette::ColorGroup, group);
    QFETCH(QPalette::ColorRole, text);
    QFETCH(QPalette::ColorRole, background);
    QFETCH(double, minimum);

    const QPalette palette = QApplication::palette();
    const QColor fore = palette.color(group, text);
    const QColor back = palette.color(group, background);
    const double ratio = contrast(fore, back);
    QVERIFY2(
        ratio >= minimum,
        qPrintable(
            QStringLiteral("%1 on %2: %3:1").arg(fore.name(), back.name()).arg(ratio, 0, 'f', 2)));
    // Light on dark, as the window means to look whatever the desktop's theme.
    QVERIFY2(luminance(fore) > luminance(back), qPrintable(fore.name() + " on " + back.name()));
}

void TestMainWindow::style_and_font() {
    // main() started the application with "-style windows".
    QCOMPARE(QApplication::style()->name(), QStringLiteral("fusion"));
    const QFont font = QApplication::font();
    QCOMPARE(font.family(), QStringLiteral("Segoe UI"));
    QCOMPARE(font.pointSize(), 10);
    QCOMPARE(font.weight(), QFont::Normal);
    QCOMPARE(font.italic(), false);
}

void TestMainWindow::icon() {
    const QString path = resource_path(ICON_FILE);
    QCOMPARE(QFileInfo(path).absoluteFilePath(),
             QCoreApplication::applicationDirPath() + QStringLiteral("/quorvex.ico"));
    QVERIFY(QFileInfo::exists(path));

    QCOMPARE(QApplication::windowIcon().availableSizes(),
             (QList<QSize>{{256, 256}, {48, 48}, {32, 32}, {16, 16}}));
    MainWindow window;
    QCOMPARE(window.windowIcon().availableSizes().size(), 4);
    QCOMPARE(window.tray->icon().availableSizes().size(), 4);
}

void TestMainWindow::show_codepages() {
    MainWindow window;
    support::SeenBox box;
    support::answer_modals(&window, {support::read_box(box)});
    menu_action(menu_bar_menu(window, "&Help"), "Supported EBCDIC codepages")->trigger();

    QVERIFY(box.seen);
    QCOMPARE(box.title, QStringLiteral("EBCDIC Codepages"));
    QCOMPARE(box.icon, QMessageBox::Information);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(box.parent, static_cast<QWidget*>(&window));
    const QStringList lines = box.text.split(u'\n');
    QCOMPARE(lines.size(), 28);
    QCOMPARE(lines.first(), QStringLiteral("\u2022 IBM 037 (US/Canada EBCDIC)  \u2192  cp037"));
    QCOMPARE(lines.last(), QStringLiteral("\u2022 IBM 1149 (Icelandic + Euro)  \u2192  cp1149"));
    QCOMPARE(lines.filter(QStringLiteral("  \u2192  cp")).size(), 28);
    // The mixed pages follow below the single-byte ones.
    const QStringList mixed = box.informative.split(u'\n');
    QCOMPARE(mixed.size(), 11);
    QCOMPARE(mixed[1], QStringLiteral("\u2022 IBM 930 (Japanese Katakana-Kanji)  \u2192  cp930"));
    QCOMPARE(mixed.last(),
             QStringLiteral("\u2022 IBM 1399 (Japanese Latin-Kanji + Euro)  \u2192  cp1399"));
}

void TestMainWindow::tray_icon() {
    auto window = std::make_unique<MainWindow>();
    QCOMPARE(window->tray->parent(), window.get());
    QVERIFY(window->tray->isVisible());
    QVERIFY(!window->isVisible());
    QCOMPARE(window->tray->toolTip(), QStringLiteral("Quorvex"));

    QPointer<QMenu> menu = window->tray->contextMenu();
    QVERIFY(menu != nullptr);
    QVERIFY(menu->parent() == nullptr);
    QStringList entries;
    for (QAction* action : menu->actions())
        entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
    QCOMPARE(entries, (QStringList{"Show", "Hide", "-", "Exit"}));

    window.reset();
    QVERIFY(menu.isNull());
}

void TestMainWindow::tray_table_data() {
    QTest::addColumn<bool>("start_hidden");
    QTest::addColumn<QString>("event");
    QTest::addColumn<bool>("end_hidden");
    QTest::addColumn<bool>("activated");

    QTest::newRow("shown, View Minimize to tray") << false << "minimize" << true << false;
    QTest::newRow("shown, tray Hide") << false << "Hide" << true << false;
    QTest::newRow("shown and covered, tray click") << false << "Trigger" << true << false;
    QTest::newRow("shown and covered, tray Show") << false << "Show" << false << true;
    QTest::newRow("hidden, tray Show") << true << "Show" << false << true;
    QTest::newRow("hidden, tray click") << true << "Trigger" << false << true;
    QTest::newRow("hidden, tray Hide") << true << "Hide" << true << false;
    QTest::newRow("shown, double click") << false << "DoubleClick" << false << false;
    QTest::newRow("shown, middle click") << false << "MiddleClick" << false << false;
    QTest::newRow("shown, context request") << false << "Context" << false << false;
    QTest::newRow("hidden, double click") << true << "DoubleClick" << true << false;
    QTest::newRow("hidden, middle click") << true << "MiddleClick" << true << false;
    QTest::newRow("hidden, context request") << true << "Context" << true << false;
}

void TestMainWindow::tray_table() {
    QFETCH(bool, start_hidden);
    QFETCH(QString, event);
    QFETCH(bool, end_hidden);
    QFETCH(bool, activated);

    TrayWindow window(true);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Another window in front, so that bringing this one forward is seen.
    QWidget other;
    other.setGeometry(window.geometry());
    other.show();
    other.activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), &other);
    if (start_hidden)
        window.hide();

    const QHash<QString, QSystemTrayIcon::ActivationReason> reasons{
        {"Trigger", QSystemTrayIcon::Trigger},
        {"DoubleClick", QSystemTrayIcon::DoubleClick},
        {"MiddleClick", QSystemTrayIcon::MiddleClick},
        {"Context", QSystemTrayIcon::Context},
    };
    if (event == "minimize")
        menu_action(menu_bar_menu(window, "&View"), "Minimize to tray")->trigger();
    else if (reasons.contains(event))
        emit window.tray->activated(reasons[event]);
    else
        tray_action(window, event)->trigger();

    QCOMPARE(window.isHidden(), end_hidden);
    QCOMPARE(window.closes, 0);
    QVERIFY(!window.isMinimized());
    QVERIFY(window.tray->isVisible());
    if (activated)
        QTRY_COMPARE(QApplication::activeWindow(), &window);
    else
        QCOMPARE(QApplication::activeWindow(), &other);
}

void TestMainWindow::minimised_window_and_the_click_toggle() {
    TrayWindow window(true);
    window.showMinimized();
    QVERIFY(window.isMinimized());

    emit window.tray->activated(QSystemTrayIcon::Trigger);
    QVERIFY(window.isHidden());
    emit window.tray->activated(QSystemTrayIcon::Trigger);
    QVERIFY(!window.isHidden());
    // Back from the tray means back on the screen, not iconic.
    QVERIFY(!window.isMinimized());
}

void TestMainWindow::without_tray_the_window_is_minimised_data() {
    QTest::addColumn<QString>("event");
    QTest::newRow("View Minimize to tray") << "minimize";
    QTest::newRow("tray Hide") << "Hide";
    QTest::newRow("tray click") << "Trigger";
}

void TestMainWindow::without_tray_the_window_is_minimised() {
    QFETCH(QString, event);
    TrayWindow window(false);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    if (event == "minimize")
        menu_action(menu_bar_menu(window, "&View"), "Minimize to tray")->trigger();
    else if (event == "Trigger")
        emit window.tray->activated(QSystemTrayIcon::Trigger);
    else
        tray_action(window, event)->trigger();

    QVERIFY(!window.isHidden());
    QVERIFY(window.isMinimized());
    QCOMPARE(window.closes, 0);
    QVERIFY(window.tray->isVisible());
}

void TestMainWindow::offscreen_desktop_has_no_tray() {
    if (QSystemTrayIcon::isSystemTrayAvailable())
        QSKIP("this desktop has a system tray");
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    menu_action(menu_bar_menu(window, "&View"), "Minimize to tray")->trigger();
    QVERIFY(!window.isHidden());
    QVERIFY(window.isMinimized());
    QVERIFY(window.tray->isVisible());
}

void TestMainWindow::exit_while_hidden_ends_the_loop() {
    TrayWindow window(true);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    bool ran_hidden = false;
    QTimer::singleShot(0, &window, [&] {
        tray_action(window, "Hide")->trigger();
        // Some time after hiding, to show that hiding alone does not end the run.
        QTimer::singleShot(100, &window, [&] {
            ran_hidden = window.isHidden();
            tray_action(window, "Exit")->trigger();
        });
    });
    const Watchdog watchdog;
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(ran_hidden);
}

void TestMainWindow::closing_the_window_ends_the_loop() {
    QVERIFY(QGuiApplication::quitOnLastWindowClosed());
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    bool closed_with_tray = false;
    QTimer::singleShot(0, &window, [&] {
        closed_with_tray = window.tray->isVisible();
        window.close();
    });
    const Watchdog watchdog;
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(closed_with_tray);
    QVERIFY(window.isHidden());
}

void TestMainWindow::closing_during_a_conversion_asks_data() {
    QTest::addColumn<bool>("stop");

    QTest::newRow("stop and close") << true;
    QTest::newRow("keep converting") << false;
}

void TestMainWindow::closing_during_a_conversion_asks() {
    QFETCH(bool, stop);
    const QTemporaryDir dir;
    const QString source = dir.filePath("big.ebc");
    {
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(qint64{64} << 30));
    }
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.file_tab->open_path(source);
    window.file_tab->errors_cbx->cbx->setCurrentIndex(1);

    QObject context;
    support::SeenDialog save;
    support::answer_modals(&context, {support::choose_file(save, dir.path(), "big.txt")});
    window.file_tab->btn_conv->click();
    QTRY_VERIFY(save.seen);
    QTRY_VERIFY(window.file_tab->busy());

    support::SeenBox question;
    support::answer_modals(
        &context, {support::read_box(question, stop ? QMessageBox::Yes : QMessageBox::No)});
    window.close();
    QVERIFY(question.seen);
    QCOMPARE(question.icon, QMessageBox::Question);
    QCOMPARE(question.text,
             QStringLiteral("A conversion is still running. Stop it and close the window?"));
    QCOMPARE(window.isHidden(), stop);
    QCOMPARE(window.file_tab->busy(), !stop);
    window.file_tab->cancel();
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"big.ebc"});
}

void TestMainWindow::closing_while_records_are_read() {
    // A filter over this many sparse bytes is still reading when the window closes.
    const QTemporaryDir dir;
    const QString data = dir.filePath("huge.bin");
    {
        QFile file(data);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(qint64{16} << 30));
    }
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    RecordsTab* tab = window.records_tab;
    tab->record_length_edit->setText("4096");
    tab->open_data_path(data);
    tab->combo_filter_op->setCurrentIndex(tab->combo_filter_op->findText("contains"));
    tab->edit_filter->setText("A");
    QTest::mouseClick(tab->btn_filter, Qt::LeftButton);
    QVERIFY(tab->busy());

    QObject context;
    support::SeenBox question;
    support::answer_modals(&context, {support::read_box(question, QMessageBox::No)});
    window.close();
    QVERIFY(!question.seen);
    QVERIFY(window.isHidden());
    QVERIFY(!tab->busy());
}

int main(int argc, char** argv) {
    support::isolate_settings();
    // A style asked for on the command line must give way to the application's own.
    std::vector<char*> app_args(argv, argv + argc);
    char style_option[] = "-style";
    char style_name[] = "windows";
    app_args.insert(app_args.begin() + 1, {style_option, style_name});
    int app_argc = static_cast<int>(app_args.size());
    app_args.push_back(nullptr);
    App app(app_argc, app_args.data());
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_main_window.moc"
