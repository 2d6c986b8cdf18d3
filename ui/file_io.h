#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class QMimeData;

// "Could not <verb> <path>: <reason>", the path in the platform's own form.
[[nodiscard]] QString file_failure(const char* verb, const QString& path, const QString& reason);

// Reads the whole file; on failure `error` says which path and why.
[[nodiscard]] bool read_file(const QString& path, QByteArray& data, QString& error);

// Writes through QSaveFile, so a failed write never leaves a truncated destination behind.
[[nodiscard]] bool write_file(const QString& path, QByteArrayView data, QString& error);

// Mainframe files often have no extension, and Qt's own dialog matches "*.*" only against names
// that hold a dot.
extern const QString ALL_FILES_FILTER;

// The one local file that a drag carries, or nothing.
[[nodiscard]] QString dragged_file(const QMimeData* mime);
