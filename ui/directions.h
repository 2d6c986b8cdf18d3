#pragma once

#include <QString>

// The two entries of each workspace's direction selector, in order; the first is the default.
inline const QString EBCDIC_TO_ASCII = QStringLiteral("EBCDIC \u2192 ASCII");
inline const QString ASCII_TO_EBCDIC = QStringLiteral("ASCII \u2192 EBCDIC");
