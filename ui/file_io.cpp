#include "ui/file_io.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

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
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data.data(), data.size()) != data.size() ||
        !file.commit()) {
        error = file_failure("write", path, file.errorString());
        return false;
    }
    return true;
}
