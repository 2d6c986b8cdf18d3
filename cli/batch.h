#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace quorvex::cli {

// Runs `convert(k, report)` for each of `count` inputs on up to `workers` threads; `report`
// collects the lines of input k for standard error, which are written as soon as those of every
// input before it are, so that they come in the order of the inputs. Returns the highest status.
int run_in_order(std::size_t count, std::size_t workers,
                 const std::function<int(std::size_t, std::string&)>& convert);

} // namespace quorvex::cli
