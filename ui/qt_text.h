#pragma once

#include "core/conversion.h"
#include "core/tables.h"

#include <QString>
#include <QStringList>

#include <span>
#include <string_view>

// Crossing between Qt's UTF-16 and the core's code points. A lone surrogate stays one code point
// both ways, so lengths and positions count what the core counts.
[[nodiscard]] quorvex::Text to_text(const QString& s);
[[nodiscard]] QString to_qstring(std::u32string_view text);
[[nodiscard]] QString utf8_qstring(std::string_view utf8);
// Each byte as the character of the same code point, so every byte value shows.
[[nodiscard]] QString latin1_qstring(std::string_view bytes);

// The display labels of a table, in table order.
[[nodiscard]] QStringList labels_of(std::span<const quorvex::Choice> table);

// The name for a selector's current label; the selectors only hold the tables' labels.
[[nodiscard]] std::string_view name_of(std::span<const quorvex::Choice> table,
                                       const QString& label);

// The mode for the error selector's current label, which is one of ERROR_MODES.
[[nodiscard]] quorvex::ErrorMode error_mode_of(const QString& label);
