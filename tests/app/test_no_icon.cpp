/*
 * Builds the real App, shows a MainWindow and checks that the application, window and tray icons
 * are all null while the tray entry is still visible.
 */
#include "app/app.h"
#include "app/main_window.h"
#include "tests/support/settings.h"

#include <QFileInfo>
#include <QTest>

// Runs from a directory without quorvex.ico: the application starts all the same, iconless.
class TestNoIcon : public QObject {
    Q_OBJECT

private slots:
    void starts_without_an_icon();
};

void TestNoIcon::starts_without_an_icon() {
    // Checks the setup first, so a stray icon file is reported as such.
    QVERIFY(!QFileInfo::exists(resource_path(ICON_FILE)));
    QVERIFY(QApplication::windowIcon().isNull());

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.windowIcon().isNull());
    QVERIFY(window.tray->icon().isNull());
    QVERIFY(window.tray->isVisible());
}

int main(int argc, char** argv) {
    support::isolate_settings();
    App app(argc, argv);
    TestNoIcon test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_no_icon.moc"
