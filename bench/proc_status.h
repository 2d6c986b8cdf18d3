#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The kernel's figure for this process in KiB: "VmRSS" now, "VmHWM" the peak, "RssAnon" without
// the pages of mapped files, which the kernel can drop at any time.
inline qint64 memory_kib(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field) + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}
