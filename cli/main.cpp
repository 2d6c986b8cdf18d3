#include "cli/destination.h"
#include "cli/failure.h"
#include "cli/io.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "cli/records.h"
#include "cli/roundtrip.h"
#include "cli/stream.h"
#include "core/conversion.h"
#include "core/tables.h"

#include <CLI/App.hpp>
#include <CLI/Config.hpp>
#include <CLI/Formatter.hpp>
#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

using namespace quorvex;
using namespace quorvex::cli;

namespace {

void say(FILE* stream, const std::string& line) {
    std::fputs(line.c_str(), stream);
    std::fputc('\n', stream);
}

// Runs the work on one input and turns its failure into a line on standard error and a status.
template <typename Work>
int guarded(const std::string& input, Work&& work) {
    try {
        return work();
    } catch (const ConversionError& e) {
        say(stderr, input_name(input) + ": " + e.what());
        return EXIT_FAILED;
    } catch (const Failure& e) {
        say(stderr, e.what());
        return e.exit_code();
    }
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
    Output out(destination);
    {
        Progress progress(progress_wanted(o, in), in.name(), in.size());
        convert(in, out, o.settings, progress);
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
    if (!o.records.copybook.empty())
        return run_records(o);
    const std::string& first = o.inputs.front();
    if (o.hexdump)
        return guarded(first, [&] { return hexdump_of(o); });
    if (o.roundtrip)
        return guarded(first, [&] { return roundtrip_of(o); });
    if (o.output_dir.empty())
        return guarded(first, [&] { return convert_one(o, first, o.output, false); });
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
        return app.exit(e) == 0 ? 0 : EXIT_USAGE;
    }
    return run(options);
}
