#include "cli/records.h"

#include "cli/io.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "cli/run_error.h"
#include "core/conversion.h"
#include "core/records/copybook.h"
#include "core/records/framing.h"
#include "core/records/writer.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>
#include <set>

namespace quorvex::cli {
namespace {

using namespace quorvex::records;

// Output is handed to the file a piece at a time, so memory stays bounded.
constexpr std::size_t PIECE = std::size_t{1} << 20;

void say(const std::string& line) {
    std::fputs(line.c_str(), stderr);
    std::fputc('\n', stderr);
}

Framing framing_of(const Options& o) {
    const RecordOptions& r = o.records;
    if (o.settings.rdw)
        return Framing::rdw;
    if (r.rdw_le)
        return Framing::rdw_le;
    if (r.bdw)
        return Framing::bdw;
    if (r.vbs)
        return Framing::vbs;
    return Framing::fixed;
}

WriterOptions writer_options(const Options& o) {
    WriterOptions w;
    w.format = o.records.format == "csv"    ? Format::csv
               : o.records.format == "text" ? Format::text
                                            : Format::jsonl;
    w.page = o.settings.codepage;
    w.target = o.settings.target;
    w.mode = o.settings.errors == "replace"  ? CharMode::replace
             : o.settings.errors == "ignore" ? CharMode::ignore
                                             : CharMode::strict;
    w.trim = o.records.trim == "none"   ? Trim::none
             : o.records.trim == "both" ? Trim::both
                                        : Trim::right;
    return w;
}

std::string plural(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The fields that held something else than a value, one line each.
void summarize(const std::string& name, const RecordWriter& writer) {
    for (const FieldCount& c : writer.counts()) {
        std::string line = name + ": " + c.path + ":";
        // Appended piece by piece: GCC 12 warns falsely about "literal" + string at -O3.
        auto part = [&line, first = true](const std::string& text) mutable {
            line += first ? " " : ", ";
            line += text;
            first = false;
        };
        if (c.invalid)
            part(plural(c.invalid, "invalid value", "invalid values") + " written as null");
        if (c.replaced)
            part(plural(c.replaced, "value", "values") + " with characters replaced");
        if (c.missing)
            part("missing from " + plural(c.missing, "record", "records") + " too short for it");
        say(line);
    }
}

struct Run {
    const Options& o;
    const Layout& layout;
    std::uint32_t record;

    // Writes one input's records; throws the failure that stops it.
    std::uint64_t convert(const std::string& input, const std::string& destination, bool summary) {
        Input in(input);
        RecordWriter writer(layout, record, writer_options(o));
        const Framing framing = framing_of(o);
        const std::size_t fixed =
            o.settings.record_length ? o.settings.record_length : writer.max_length();
        RecordReader::Measure measure;
        std::uint64_t records = 0;
        const RecordReader* framed = nullptr;
        if (framing == Framing::fixed && !o.settings.record_length && writer.varies())
            measure = [&](std::string_view head) {
                try {
                    return writer.measure(head);
                } catch (const ValueError& e) {
                    throw ValueError("record " + std::to_string(records + 1) + " at offset " +
                                     std::to_string(framed->position()) + ": " + e.what());
                }
            };
        RecordReader reader([&in](char* b, std::size_t n) { return in.read(b, n); }, framing, fixed,
                            measure);
        framed = &reader;
        const RecordWriter::OffsetOf offset_of = [&reader](std::size_t i) {
            return reader.offset_of(i);
        };
        Output out(destination, summary ? in.name() + " -> " + destination : std::string());
        Buffer buffer;
        {
            const bool on =
                o.progress || (!o.no_progress && Progress::wanted_by_default(in.size()));
            Progress progress(on, in.name(), in.size());
            std::uint64_t reported = 0;
            writer.header(buffer);
            RawRecord r;
            try {
                while (reader.next(r)) {
                    writer.write(r.bytes, r.number, offset_of, buffer);
                    ++records;
                    if (buffer.size() >= PIECE) {
                        out.write(buffer.view());
                        buffer.clear();
                        progress.advance(reader.position() - reported);
                        reported = reader.position();
                    }
                }
            } catch (const FramingError& e) {
                out.write(buffer.view());
                throw record_failure(in.name(), e.what());
            } catch (const ValueError& e) {
                out.write(buffer.view());
                throw record_failure(in.name(), e.what());
            }
            out.write(buffer.view());
            out.commit();
            progress.advance(reader.position() - reported);
            progress.done();
        }
        summarize(in.name(), writer);
        if (summary)
            say(in.name() + " -> " + out.name() + ": " + plural(records, "record", "records"));
        return records;
    }
};

template <typename Work>
int guarded(const std::string& input, Work&& work) {
    try {
        return work();
    } catch (const ConversionError& e) {
        say(input_name(input) + ": " + e.what());
        return EXIT_FAILED;
    } catch (const RunError& e) {
        say(e.what());
        return e.exit_code();
    } catch (const std::bad_alloc&) {
        say(input_name(input) + ": out of memory");
        return EXIT_IO;
    }
}

// An output over a file that the run reads would destroy it while it is read.
int refused(const Options& o, const std::string& input, const std::string& destination) {
    const std::optional<FileId> output = regular_file(destination, true);
    if (!output)
        return 0;
    for (const std::string& other : o.inputs) {
        if (regular_file(other, false) != output)
            continue;
        say(input_name(input) + ": not converted: the output, " + output_name(destination) +
            ", is the same file as " +
            (other == STANDARD_STREAM ? "standard input" : "the input " + other));
        return EXIT_IO;
    }
    return 0;
}

} // namespace

std::string records_destination_in(const std::string& folder, const std::string& input,
                                   const std::string& format) {
    const char* extension = format == "csv" ? ".csv" : format == "text" ? ".txt" : ".jsonl";
    const std::filesystem::path stem = std::filesystem::path(input).filename().stem();
    return (std::filesystem::path(folder) / stem).string() + extension;
}

int run_records(const Options& o) {
    Layout layout;
    try {
        CopybookOptions c;
        c.free_format = o.records.free_format;
        c.float_format = o.records.floats == "ieee" ? FloatFormat::ieee : FloatFormat::ibm_hex;
        layout = read_copybook(o.records.copybook, c);
    } catch (const CopybookError& e) {
        say(e.what());
        return e.line() == 0 ? EXIT_IO : EXIT_FAILED;
    }
    if (layout.records.empty()) {
        say(o.records.copybook + ": the copybook describes no record");
        return EXIT_FAILED;
    }
    std::uint32_t record = 0;
    if (!o.records.record.empty()) {
        const Record* r = find_record(layout, o.records.record);
        if (!r) {
            std::string names;
            for (const Record& each : layout.records)
                names += (names.empty() ? "" : ", ") + each.name;
            say(o.records.copybook + ": no record " + o.records.record + "; it describes " + names);
            return EXIT_USAGE;
        }
        record = static_cast<std::uint32_t>(r - layout.records.data());
    }
    if (o.records.layout) {
        return guarded(o.records.copybook, [&] {
            Output out(o.output);
            out.write(layout_table(layout));
            out.commit();
            return 0;
        });
    }
    try {
        // Built once before any input, so that a layout it cannot write fails at once.
        RecordWriter check(layout, record, writer_options(o));
    } catch (const std::invalid_argument& e) {
        say(o.records.copybook + ": " + e.what());
        return EXIT_FAILED;
    } catch (const ConversionError& e) {
        say(e.what());
        return EXIT_FAILED;
    }
    Run run{o, layout, record};
    if (o.output_dir.empty()) {
        if (const int status = refused(o, o.inputs.front(), o.output))
            return status;
        return guarded(o.inputs.front(), [&] {
            run.convert(o.inputs.front(), o.output, false);
            return 0;
        });
    }
    int status = 0;
    std::set<std::string> destinations;
    for (const std::string& input : o.inputs) {
        const std::string destination =
            records_destination_in(o.output_dir, input, o.records.format);
        if (!destinations.insert(destination).second) {
            say(input + ": not converted, " + destination +
                " already holds the output of an earlier input");
            status = std::max(status, EXIT_IO);
            continue;
        }
        if (const int refusal = refused(o, input, destination)) {
            status = std::max(status, refusal);
            continue;
        }
        status = std::max(status, guarded(input, [&] {
                              run.convert(input, destination, true);
                              return 0;
                          }));
    }
    return status;
}

} // namespace quorvex::cli
