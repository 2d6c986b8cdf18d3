#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <string>

// The start of a file as the File tab holds it: at most the preview's bytes, and the size that
// the file system gives for the whole file.
struct FileHead {
    QString path;
    qint64 size = 0;
    QByteArray bytes;
};

// Reads the first `limit` bytes of a regular file; anything else (a FIFO, a device, a folder) is
// refused before it is opened. On failure `error` says which path and why.
[[nodiscard]] bool read_head(const QString& path, qsizetype limit, FileHead& head, QString& error);

// How the preview shows the bytes it holds.
struct PreviewOptions {
    bool hex = false;
    // The characters as this codec ("cp037", "ascii", "latin-1", "utf-8") reads the bytes, an
    // unassigned byte as U+FFFD; each byte as the character of the same code point when empty.
    std::string encoding;
    // One line per fixed-length record of this many bytes, when not 0.
    std::size_t record_length = 0;
    // One line per record behind a descriptor word.
    bool rdw = false;
};

// The preview's text: the path, the size line, an empty line, then the bytes as characters or as
// a dump, and a note when only the start of the file is shown.
[[nodiscard]] QString preview_text(const FileHead& head, const PreviewOptions& options);
