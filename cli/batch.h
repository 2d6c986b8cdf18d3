#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvex::cli {

// One input of a batch into a folder; a refused one comes with its lines and status.
struct BatchInput {
    std::string input;
    std::string destination;
    std::string report;
    int status = 0;
};

// The inputs with their destinations. Two inputs of the same name in different folders would
// share one; the later is refused rather than let it replace the earlier one's output. `refuse`,
// when given, gives the lines that say why another is not converted (empty: it is). `size` is the
// sum of the others' sizes when they all are regular files.
[[nodiscard]] std::vector<BatchInput>
batch_inputs(const std::vector<std::string>& inputs,
             const std::function<std::string(const std::string&)>& destination_of,
             const std::function<std::string(const std::string&, const std::string&)>& refuse,
             std::optional<std::uint64_t>& size);

// Runs `convert(k, report)` for each of `count` inputs on up to `workers` threads; `report`
// collects the lines of input k for standard error, which are written as soon as those of every
// input before it are, so that they come in the order of the inputs. Returns the highest status.
int run_in_order(std::size_t count, std::size_t workers,
                 const std::function<int(std::size_t, std::string&)>& convert);

// Converts each input of `batch` on up to `workers` threads through `convert(input, report)`, which
// adds its lines for standard error to `report` and returns its status; a refused input gives
// its own lines and status, and a failure is said after the lines that came before it. The lines
// come in the order of the inputs (run_in_order). Returns the highest status.
int convert_batch(const std::vector<BatchInput>& batch, std::size_t workers,
                  const std::function<int(const BatchInput&, std::string&)>& convert);

} // namespace quorvex::cli
