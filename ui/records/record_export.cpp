#include "ui/records/record_export.h"

#include "core/conversion.h"
#include "core/records/buffer.h"
#include "ui/file_io.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

using namespace quorvex::records;

namespace {

// Output is handed to the file a piece at a time, and a cancel is seen within one piece.
constexpr std::size_t PIECE = std::size_t{1} << 20;
// Records passed over between two looks at the cancel.
constexpr std::uint64_t SKIP_CHECK = 4096;

QString tr(const char* text) {
    return QCoreApplication::translate("RecordExport", text);
}

} // namespace

RecordExport::RecordExport(QString source, QString destination, Settings settings)
    : source_(std::move(source))
    , destination_(std::move(destination))
    , settings_(std::move(settings)) {}

RecordExport::Result RecordExport::run() {
    const auto failed = [](QString message) { return Result{Outcome::failed, message, 0, {}}; };
    QFile in(source_);
    if (QFileInfo info(source_); info.exists() && !info.isFile())
        return failed(file_failure("read", source_, tr("not a regular file")));
    if (!in.open(QIODevice::ReadOnly))
        return failed(file_failure("read", source_, in.errorString()));
    total_.store(static_cast<std::uint64_t>(in.size()), std::memory_order_relaxed);
    QSaveFile out(destination_);
    const auto write = [&](std::string_view bytes) {
        return out.write(bytes.data(), static_cast<qint64>(bytes.size())) ==
               static_cast<qint64>(bytes.size());
    };
    std::optional<QString> read_error;
    try {
        RecordWriter writer(*settings_.layout, settings_.record, settings_.options);
        const std::size_t fixed = settings_.length ? settings_.length : writer.max_length();
        RecordReader::Measure measure;
        Shape shape;
        std::uint64_t read = 0; // records
        const RecordReader* framed = nullptr;
        if (settings_.framing == Framing::fixed && settings_.measured && writer.shape().varies())
            measure = [&](std::string_view head) {
                return writer.shape().measure(head, shape, read + 1, framed->position());
            };
        RecordReader reader(
            [&](char* buffer, std::size_t n) -> std::size_t {
                const qint64 got = in.read(buffer, static_cast<qint64>(n));
                if (got < 0) {
                    read_error = in.errorString();
                    throw std::runtime_error("read");
                }
                return static_cast<std::size_t>(got);
            },
            settings_.framing, fixed, measure);
        framed = &reader;
        const RecordWriter::OffsetOf offset_of = [&reader](std::size_t i) {
            return reader.offset_of(i);
        };
        if (!out.open(QIODevice::WriteOnly))
            return failed(file_failure("write", destination_, out.errorString()));
        Buffer buffer;
        // A header of millions of columns goes to the file in pieces, a cancel seen between them.
        bool cancelled = false;
        const bool headed = writer.header(
            buffer,
            [&](std::string_view piece) {
                cancelled = cancelled_.load(std::memory_order_relaxed);
                return !cancelled && write(piece);
            },
            PIECE);
        if (cancelled) {
            out.cancelWriting();
            return {Outcome::cancelled, {}, 0, {}};
        }
        if (!headed) {
            const QString reason = out.errorString();
            out.cancelWriting();
            return failed(file_failure("write", destination_, reason));
        }
        std::uint64_t records = 0;
        const RecordNumbers* only = settings_.only.get();
        std::size_t next = 0; // of `only`
        RawRecord r;
        while ((!only || next < only->size()) && reader.next(r)) {
            read = r.number;
            if (only) {
                // Records passed over are read all the same, so a cancel must be seen there too.
                if (r.number % SKIP_CHECK == 0 && cancelled_.load(std::memory_order_relaxed)) {
                    out.cancelWriting();
                    return {Outcome::cancelled, {}, 0, {}};
                }
                if ((*only)[next] != r.number - 1) {
                    if (r.number % SKIP_CHECK == 0)
                        done_.store(reader.position(), std::memory_order_relaxed);
                    continue;
                }
                ++next;
            }
            writer.write(r.bytes, r.number, offset_of, buffer);
            ++records;
            if (buffer.size() >= PIECE) {
                if (cancelled_.load(std::memory_order_relaxed)) {
                    out.cancelWriting();
                    return {Outcome::cancelled, {}, 0, {}};
                }
                if (!write(buffer.view())) {
                    const QString reason = out.errorString();
                    out.cancelWriting();
                    return failed(file_failure("write", destination_, reason));
                }
                buffer.clear();
                done_.store(reader.position(), std::memory_order_relaxed);
            }
        }
        if (cancelled_.load(std::memory_order_relaxed)) {
            out.cancelWriting();
            return {Outcome::cancelled, {}, 0, {}};
        }
        if (!write(buffer.view()) || !out.commit()) {
            const QString reason = out.errorString();
            out.cancelWriting();
            return failed(file_failure("write", destination_, reason));
        }
        done_.store(reader.position(), std::memory_order_relaxed);
        return {Outcome::done, {}, records, writer.counts()};
    } catch (const FramingError& e) {
        out.cancelWriting();
        return failed(QString::fromUtf8(e.what()));
    } catch (const ValueError& e) {
        out.cancelWriting();
        return failed(QString::fromUtf8(e.what()));
    } catch (const quorvex::ConversionError& e) {
        out.cancelWriting();
        return failed(QString::fromUtf8(e.what()));
    } catch (const std::bad_alloc&) {
        out.cancelWriting();
        return failed(tr("Not enough memory to export %1").arg(QDir::toNativeSeparators(source_)));
    } catch (const std::exception& e) {
        out.cancelWriting();
        return failed(read_error ? file_failure("read", source_, *read_error)
                                 : QString::fromUtf8(e.what()));
    }
}
