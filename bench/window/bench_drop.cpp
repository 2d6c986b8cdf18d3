// How long the Text tab takes to show a dropped file, which sets DROP_LIMIT. Run it on the
// desktop it is meant for, or under Xvfb (`make bench-window`): fonts and the platform decide.

#include "ui/byte_view.h"
#include "ui/text/converter_tab.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>

namespace {

// EBCDIC-like content: every byte value, no line structure.
QByteArray random_bytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(12345);
    for (char& byte : bytes)
        byte = static_cast<char>(generator.bounded(256));
    return bytes;
}

double seconds_to_drop(ConverterTab& tab, const QString& path) {
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    QElapsedTimer timer;
    timer.start();
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tab.input->viewport(), &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tab.input->viewport(), &drop);
    tab.input->repaint();
    tab.preview->repaint();
    QApplication::processEvents();
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// Beyond the limit the tab refuses the drop; this is what showing the input alone would cost.
double seconds_to_show(ConverterTab& tab, const QByteArray& bytes, bool hex) {
    const std::string_view view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    QElapsedTimer timer;
    timer.start();
    tab.input->setPlainText(hex ? hex_view(view) : byte_view(view));
    tab.input->repaint();
    QApplication::processEvents();
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir folder;
    // The tab remembers its check boxes; the user's settings stay as they were.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
    ConverterTab tab;
    tab.resize(1100, 700);
    tab.show();
    QApplication::processEvents();

    std::printf("%-8s %-6s %s\n", "size", "shown", "seconds");
    for (const qsizetype mib : {1, 2, 4, 8, 16}) {
        const QByteArray bytes = random_bytes(mib << 20);
        const QString path = folder.filePath(QStringLiteral("drop.bin"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return 1;
        file.close();
        for (const bool hex : {false, true}) {
            tab.hex_in_chk->setChecked(hex);
            tab.input->clear();
            QApplication::processEvents();
            const bool droppable = bytes.size() <= DROP_LIMIT;
            const double seconds =
                droppable ? seconds_to_drop(tab, path) : seconds_to_show(tab, bytes, hex);
            std::printf("%3lld MiB  %-6s %.3f%s\n", static_cast<long long>(mib),
                        hex ? "hex" : "chars", seconds, droppable ? "" : "  (input only)");
        }
    }
    return 0;
}
