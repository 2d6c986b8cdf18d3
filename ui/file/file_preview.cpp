#include "ui/file/file_preview.h"

#include "core/charset.h"
#include "core/hex.h"
#include "core/stream_converter.h"
#include "core/tables.h"
#include "ui/byte_view.h"
#include "ui/file_io.h"
#include "ui/preview.h"
#include "ui/qt_text.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace {

constexpr char16_t REPLACEMENT = u'\uFFFD';
constexpr char16_t LINE_FEED = u'\n';
constexpr char16_t NEXT_LINE = u'\u0085';
constexpr char16_t CONTROL_SIGN = u'\u25AB';
constexpr std::string_view UTF8 = "utf-8";

// What each byte decodes to, REPLACEMENT where the codec assigns nothing. The pages are
// single-byte, so the table says all that a page does to a byte.
std::array<char16_t, 256> decoded_bytes(const std::string& codec) {
    std::array<char16_t, 256> table{};
    for (int b = 0; b < 256; ++b) {
        if (codec.empty() || (codec == UTF8 && b < 0x80)) {
            table[b] = static_cast<char16_t>(b);
            continue;
        }
        // A byte of a UTF-8 sequence means nothing alone; the dump shows it as '.'.
        if (codec == UTF8) {
            table[b] = 0x80;
            continue;
        }
        const char byte = static_cast<char>(b);
        try {
            const quorvex::Text text =
                quorvex::decode({&byte, 1}, codec, quorvex::ErrorMode::strict);
            table[b] = text.size() == 1 && text[0] <= 0xFFFF ? static_cast<char16_t>(text[0])
                                                             : REPLACEMENT;
        } catch (const quorvex::ConversionError&) {
            table[b] = REPLACEMENT;
        }
    }
    return table;
}

[[nodiscard]] bool is_control(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

// A control character drawn as a visible sign: the font shows nothing for it, and looking for a
// fallback font for each one makes a large preview slow. The sign is one that monospace fonts
// have.
[[nodiscard]] char16_t stand_in(char16_t c) {
    return is_control(c) ? CONTROL_SIGN : c;
}

// The characters of one run of bytes, every control character drawn. A mixed page's run is
// decoded whole, since a byte means nothing without the shift state before it.
void append_drawn(QString& out, std::string_view bytes, const std::array<char16_t, 256>& table,
                  const std::string& codec) {
    if (!quorvex::is_mixed_page(codec)) {
        for (const char b : bytes)
            out.append(QChar(stand_in(table[static_cast<unsigned char>(b)])));
        return;
    }
    for (const QChar c : to_qstring(quorvex::decode(bytes, codec, quorvex::ErrorMode::replace)))
        out.append(QChar(stand_in(c.unicode())));
}

void append_failure(QString& out, const std::string& message) {
    out += QStringLiteral("\u26A0 ") + utf8_qstring(message);
}

// One line per record; a record that the file cuts short, or a descriptor word that is no such
// word, is named in the line where it comes. A record that the preview cuts short is simply shown.
QString records_text(std::string_view bytes, bool whole_file, const PreviewOptions& options,
                     const std::array<char16_t, 256>& table) {
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size() + bytes.size() / 16));
    std::uint64_t offset = 0;
    bool first = true;
    const auto next_line = [&] {
        if (!first)
            out.append(QChar(LINE_FEED));
        first = false;
    };
    while (offset < bytes.size()) {
        next_line();
        const std::size_t left = bytes.size() - offset;
        std::size_t header = 0;
        std::size_t length = options.record_length;
        if (options.rdw) {
            if (left < quorvex::RDW_SIZE) {
                if (whole_file)
                    append_failure(out, quorvex::ends_inside_rdw(offset).what());
                break;
            }
            try {
                length = quorvex::rdw_data_length(bytes.substr(offset, quorvex::RDW_SIZE), offset);
            } catch (const quorvex::RecordError& e) {
                append_failure(out, e.what());
                break;
            }
            header = quorvex::RDW_SIZE;
        }
        const std::size_t present = std::min(length, left - header);
        append_drawn(out, bytes.substr(offset + header, present), table, options.encoding);
        if (present < length && whole_file) {
            out += QStringLiteral("  ");
            append_failure(out,
                           quorvex::ends_inside(offset, length - present, header + length).what());
        }
        offset += header + present;
    }
    return out;
}

// One stream of characters, broken where a line feed or next line comes, and after every
// BYTE_VIEW_LINE characters: a text area lays out a long line whole, which takes seconds for a
// megabyte.
QString broken_lines(const QString& chars) {
    QString out;
    out.reserve(chars.size() + chars.size() / BYTE_VIEW_LINE);
    int in_line = 0;
    for (const QChar c : chars) {
        if (c == QChar(LINE_FEED) || c == QChar(NEXT_LINE)) {
            out.append(QChar(LINE_FEED));
            in_line = 0;
            continue;
        }
        if (in_line == BYTE_VIEW_LINE) {
            out.append(QChar(LINE_FEED));
            in_line = 0;
        }
        out.append(QChar(stand_in(c.unicode())));
        ++in_line;
    }
    return out;
}

QString stream_text(std::string_view bytes, const std::array<char16_t, 256>& table) {
    QString chars(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* at = chars.data();
    for (const char b : bytes)
        *at++ = QChar(table[static_cast<unsigned char>(b)]);
    return broken_lines(chars);
}

// UTF-8 or a mixed page read as the conversion reads it; the preview may cut the last sequence,
// which then shows as REPLACEMENT.
QString utf8_text(std::string_view bytes, const std::string& codec) {
    return broken_lines(to_qstring(quorvex::decode(bytes, codec, quorvex::ErrorMode::replace)));
}

// What the character column shows for each byte of a mixed page: a pair's character at its first
// byte and a space at its second, '.' for the shifts.
std::vector<char16_t> mixed_column(std::string_view bytes, const std::array<char16_t, 256>& table,
                                   const std::string& codec) {
    std::vector<char16_t> column(bytes.size(), u'.');
    const auto shift = [](char b) { return b == '\x0E' || b == '\x0F'; };
    bool shifted = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char b = bytes[i];
        if (shift(b)) {
            shifted = b == '\x0E';
        } else if (!shifted) {
            column[i] = table[static_cast<unsigned char>(b)];
        } else if (i + 1 < bytes.size() && !shift(bytes[i + 1])) {
            const std::string pair{'\x0E', b, bytes[i + 1], '\x0F'};
            const quorvex::Text text = quorvex::decode(pair, codec, quorvex::ErrorMode::replace);
            column[i] = text.size() == 1 && text[0] <= 0xFFFF ? static_cast<char16_t>(text[0])
                                                              : REPLACEMENT;
            column[++i] = u' ';
        }
    }
    return column;
}

// The core's dump with its character column taken from the page: what the page prints, '.' for
// a control character and REPLACEMENT for a byte that the page leaves unassigned.
QString page_dump(std::string_view bytes, const std::array<char16_t, 256>& table,
                  const std::string& codec) {
    const bool mixed = quorvex::is_mixed_page(codec);
    const std::vector<char16_t> shown =
        mixed ? mixed_column(bytes, table, codec) : std::vector<char16_t>();
    QString out = latin1_qstring(quorvex::hexdump(bytes));
    constexpr std::size_t WIDTH = 16;
    qsizetype line_end = -1;
    for (std::size_t start = 0; start < bytes.size(); start += WIDTH) {
        line_end = out.indexOf(QChar(LINE_FEED), line_end + 1);
        if (line_end < 0)
            line_end = out.size();
        const std::size_t n = std::min(WIDTH, bytes.size() - start);
        QChar* column = out.data() + line_end - static_cast<qsizetype>(n);
        for (std::size_t i = 0; i < n; ++i) {
            const char16_t c =
                mixed ? shown[start + i] : table[static_cast<unsigned char>(bytes[start + i])];
            column[i] = QChar(is_control(c) ? u'.' : c);
        }
    }
    return out;
}

} // namespace

bool read_head(const QString& path, qsizetype limit, FileHead& head, QString& error) {
    // Opening a FIFO would wait for a writer, and a device may never end.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        error = file_failure("read", path,
                             QCoreApplication::translate("FileTab", "not a regular file"));
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        error = file_failure("read", path, file.errorString());
        return false;
    }
    FileHead read;
    read.path = path;
    read.size = file.size();
    read.bytes = file.read(std::min<qint64>(limit, read.size));
    if (file.error() != QFileDevice::NoError) {
        error = file_failure("read", path, file.errorString());
        return false;
    }
    head = std::move(read);
    return true;
}

QString preview_text(const FileHead& head, const PreviewOptions& options) {
    const std::string_view bytes(head.bytes.constData(),
                                 static_cast<std::size_t>(head.bytes.size()));
    const bool whole_file = head.bytes.size() >= head.size;
    const auto table = decoded_bytes(options.encoding);
    QString body;
    if (options.hex)
        body = options.encoding.empty() ? latin1_qstring(quorvex::hexdump(bytes))
                                        : page_dump(bytes, table, options.encoding);
    else if (options.record_length > 0 || options.rdw)
        body = records_text(bytes, whole_file, options, table);
    else if (options.encoding.empty())
        body = latin1_qstring(bytes);
    else if (options.encoding == UTF8 || quorvex::is_mixed_page(options.encoding))
        body = utf8_text(bytes, options.encoding);
    else
        body = stream_text(bytes, table);

    QString text = head.path + QStringLiteral("\nSize: ") + QString::number(head.size) +
                   QStringLiteral(" bytes\n\n") + body;
    if (!whole_file)
        text += QChar(LINE_FEED) + preview_note(head.bytes.size(), head.size);
    return text;
}
