/*
 * Turns raw bytes into text for display: byte_view() walks them once, tracking the column to break
 * long lines, and hex_view() cuts them into fixed slices.
 */
#include "ui/byte_view.h"

#include "core/hex.h"

QString byte_view(std::string_view bytes) {
    QString view;
    view.reserve(static_cast<qsizetype>(bytes.size() + bytes.size() / BYTE_VIEW_LINE + 1));
    int column = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        const bool line_end =
            byte == '\n' || (byte == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n');
        // A line feed after exactly 256 characters gives one break, not two, because this branch
        // then skips the byte.
        if (line_end || column == BYTE_VIEW_LINE) {
            view += QLatin1Char('\n');
            column = 0;
            if (line_end) {
                i += byte == '\r' ? 1 : 0;
                continue;
            }
        }
        // Tab stays as it is, while a CR without LF counts as a control character.
        const bool control = (byte < 0x20 && byte != '\t') || (byte >= 0x7F && byte < 0xA0);
        view += control ? QChar(QChar::ReplacementCharacter) : QChar(char16_t(byte));
        ++column;
    }
    return view;
}

QString hex_view(std::string_view bytes) {
    QString view;
    view.reserve(static_cast<qsizetype>(bytes.size() * 3));
    for (std::size_t start = 0; start < bytes.size(); start += BYTE_VIEW_HEX_LINE) {
        if (start > 0)
            view += QLatin1Char('\n');
        view += QString::fromLatin1(quorvex::to_hex(bytes.substr(start, BYTE_VIEW_HEX_LINE)));
    }
    return view;
}
