#pragma once

#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace support {

// Keeps this test process's settings apart from the user's and from those of tests that run at
// the same time; call it before anything reads a setting.
inline void isolate_settings() {
    QStandardPaths::setTestModeEnabled(true);
    static const QTemporaryDir folder;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
}

} // namespace support
