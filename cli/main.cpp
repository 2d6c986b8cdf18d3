#include "cli/destination.h"
#include "cli/guess.h"
#include "cli/io.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "cli/records.h"
#include "cli/roundtrip.h"
#include "cli/run_error.h"
#include "cli/stream.h"
#include "core/conversion.h"
#include "core/guess.h"
#include "core/tables.h"

#include <CLI/App.hpp>
#include <CLI/Config.hpp>
#include <CLI/Formatter.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>
#include <optional>
#include <set>
#include <string>

using namespace quorvex;
using namespace quorvex::cli;

namespace {

// The first failure to write standard output, reported when it is closed.
int stdout_error = 0;

void say(FILE* stream, const std::string& line) {
    if ((std::fputs(line.c_str(), stream) < 0 || std::fputc('\n', stream) < 0) &&
        stream == stdout && stdout_error == 0)
        stdout_error = errno;
}

// Output that cannot be written is a failure, also where it shows only when the last buffered
// bytes go out.
int close_stdout(int status) {
    // The option parser writes --help and --version to std::cout, which marks its failure there.
    if ((!std::cout.flush() || std::ferror(stdout)) && stdout_error == 0)
        stdout_error = errno != 0 ? errno : EIO;
    if (std::fflush(stdout) != 0 && stdout_error == 0)
        stdout_error = errno;
    if (std::fclose(stdout) != 0 && stdout_error == 0)
        stdout_error = errno;
    if (stdout_error == 0)
        return status;
    say(stderr, "standard output: " + std::string(std::strerror(stdout_error)));
    return std::max(status, EXIT_IO);
}

// Runs the work on one input and turns its failure into a line on standard error and a status.
template <typename Work>
int guarded(const std::string& input, Work&& work) {
    try {
        return work();
    } catch (const ConversionError& e) {
        say(stderr, input_name(input) + ": " + e.what());
        return EXIT_FAILED;
    } catch (const RunError& e) {
        say(stderr, e.what());
        return e.exit_code();
    } catch (const std::bad_alloc&) {
        say(stderr, input_name(input) + ": out of memory");
        return EXIT_IO;
    } catch (const std::exception& e) {
        say(stderr, input_name(input) + ": " + e.what());
        return EXIT_IO;
    }
}

// Writing an output over a file that the run reads would destroy it before, or while, it is read.
// Names the input that `destination` would overwrite.
std::optional<std::string> overwritten_input(const Options& o, const std::string& destination) {
    const std::optional<FileId> output = regular_file(destination, true);
    if (!output)
        return std::nullopt;
    for (const std::string& input : o.inputs)
        if (regular_file(input, false) == output)
            return input;
    return std::nullopt;
}

// Refuses to write `destination` when it is an input of the run.
int refused(const Options& o, const std::string& input, const std::string& destination) {
    const std::optional<std::string> other = overwritten_input(o, destination);
    if (!other)
        return 0;
    say(stderr, input_name(input) + ": not converted: the output, " + output_name(destination) +
                    ", is the same file as " +
                    (*other == STANDARD_STREAM ? "standard input" : "the input " + *other));
    return EXIT_IO;
}

bool progress_wanted(const Options& o, const Input& in) {
    return o.progress || (!o.no_progress && Progress::wanted_by_default(in.size()));
}

int list_codepages() {
    // The lines of the window's Help menu.
    for (const Choice& page : EBCDIC_CODEPAGES)
        say(stdout, codepage_line(page));
    return 0;
}

int hexdump_of(const Options& o) {
    if (const int status = refused(o, o.inputs.front(), o.output))
        return status;
    Input in(o.inputs.front());
    Output out(o.output);
    Progress progress(progress_wanted(o, in), in.name(), in.size());
    dump(in, out, progress);
    out.commit();
    progress.done();
    return 0;
}

int roundtrip_of(const Options& o) {
    Input in(o.inputs.front());
    TripVerdict trip;
    {
        Progress progress(progress_wanted(o, in), in.name(), in.size());
        trip = roundtrip(in, o.settings, progress);
        progress.done();
    }
    say(stdout, std::string(trip.summary()));
    if (!trip.first_difference)
        return 0;
    say(stdout, trip.difference());
    return EXIT_FAILED;
}

// Converts one input to `destination`; with `summary`, reports it on standard error.
int convert_one(const Options& o, const std::string& input, const std::string& destination,
                bool summary) {
    Input in(input);
    Settings settings = o.settings;
    if (settings.codepage == AUTO_CODEPAGE)
        settings.codepage = auto_codepage(in.peek(GUESS_PREFIX), input);
    Output out(destination, summary ? in.name() + " -> " + destination : std::string());
    {
        Progress progress(progress_wanted(o, in), in.name(), in.size());
        convert(in, out, settings, progress);
        out.commit();
        progress.done();
    }
    if (summary)
        say(stderr, in.name() + " -> " + out.name() + ": " + std::to_string(out.written()) +
                        (out.written() == 1 ? " byte" : " bytes"));
    return 0;
}

int run(const Options& o) {
    if (o.list)
        return list_codepages();
    if (o.guess)
        return print_guesses(o.inputs, o.format_given ? o.records.format : "text");
    if (!o.records.copybook.empty())
        return run_records(o);
    const std::string& first = o.inputs.front();
    if (o.hexdump)
        return guarded(first, [&] { return hexdump_of(o); });
    if (o.roundtrip)
        return guarded(first, [&] { return roundtrip_of(o); });
    if (o.output_dir.empty()) {
        if (const int status = refused(o, first, o.output))
            return status;
        return guarded(first, [&] { return convert_one(o, first, o.output, false); });
    }
    // Each input on its own: one that fails leaves the others to be converted. Two inputs of the
    // same name in different folders would share a destination; the later one is refused
    // rather than let it replace the earlier one's output.
    int status = 0;
    std::set<std::string> destinations;
    for (const std::string& input : o.inputs) {
        const std::string destination = destination_in(o.output_dir, input, o.settings.to_target);
        if (!destinations.insert(destination).second) {
            say(stderr, input + ": not converted, " + destination +
                            " already holds the output of an earlier input");
            status = std::max(status, EXIT_IO);
            continue;
        }
        if (const int refusal = refused(o, input, destination)) {
            status = std::max(status, refusal);
            continue;
        }
        status = std::max(status,
                          guarded(input, [&] { return convert_one(o, input, destination, true); }));
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app("", "quorvex-cli");
    Options options;
    add_options(app, options);
    try {
        app.parse(argc, argv);
        // JSON and CSV are UTF-8 unless a target is asked for.
        if (!options.records.copybook.empty() && app.count("--target") == 0)
            options.settings.target = "utf-8";
        settle(options);
    } catch (const CLI::ParseError& e) {
        // --help and --version end here too, with status 0.
        return close_stdout(app.exit(e) == 0 ? 0 : EXIT_USAGE);
    }
    int status;
    try {
        status = run(options);
    } catch (const std::bad_alloc&) {
        say(stderr, "quorvex-cli: out of memory");
        status = EXIT_IO;
    } catch (const std::exception& e) {
        say(stderr, std::string("quorvex-cli: ") + e.what());
        status = EXIT_IO;
    }
    return close_stdout(status);
}
