#pragma once

#include <QString>
#include <QtGlobal>

// Bytes shown in a preview: a text area takes about 0.15 s to show the dump of 1 MiB.
inline constexpr qsizetype PREVIEW_LIMIT = qsizetype{1} << 20;

// The line that follows a preview cut at `shown` of `total` bytes.
[[nodiscard]] QString preview_note(qsizetype shown, qsizetype total);
