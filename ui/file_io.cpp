#include "ui/file_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QSaveFile>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <utility>

#ifdef Q_OS_WIN
const QString ALL_FILES_FILTER = QStringLiteral("All Files (*.*)");
#else
const QString ALL_FILES_FILTER = QStringLiteral("All Files (*)");
#endif

QString file_failure(const char* verb, const QString& path, const QString& reason) {
    return QStringLiteral("Could not %1 %2: %3")
        .arg(QLatin1String(verb), QDir::toNativeSeparators(path), reason);
}

bool read_file(const QString& path, QByteArray& data, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file_failure("read", path, file.errorString());
        return false;
    }
    QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        error = file_failure("read", path, file.errorString());
        return false;
    }
    data = std::move(content);
    return true;
}

bool write_file(const QString& path, QByteArrayView data, QString& error) {
    // QFileDevice keeps the system's reason for a write that fails, but a write cut short by a
    // full disk reports none; writing the rest brings the failure, and its reason, out. Unbuffered,
    // every failure shows in a write rather than in a flush whose reason is lost.
    const auto write_all = [&](QFileDevice& file) {
        for (qsizetype done = 0; done < data.size();) {
            const qint64 n = file.write(data.data() + done, data.size() - done);
            if (n <= 0) {
                error = file_failure("write", path, file.errorString());
                return false;
            }
            done += n;
        }
        return true;
    };
    const QFileInfo info(path);
    if (info.exists() && !info.isFile() && !info.isDir()) {
        // A device or a FIFO is written to; QSaveFile would replace it with a regular file.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            error = file_failure("write", path, file.errorString());
            return false;
        }
        return write_all(file);
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        error = file_failure("write", path, file.errorString());
        return false;
    }
    if (!write_all(file))
        return false;
    errno = 0;
    if (!file.commit()) {
        // The flush to the disk or the rename failed; QSaveFile keeps no reason for either.
        const int error_number = errno;
        error = file_failure("write", path,
                             error_number != 0 ? QString::fromLocal8Bit(std::strerror(error_number))
                                               : file.errorString());
        return false;
    }
    return true;
}

QString dragged_file(const QMimeData* mime) {
    if (!mime || !mime->hasUrls() || mime->urls().size() != 1)
        return {};
    const QUrl url = mime->urls().constFirst();
    return url.isLocalFile() ? url.toLocalFile() : QString();
}
