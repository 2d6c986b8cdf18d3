#pragma once

#include "core/detail/kernels.h"

#include <QTest>

#include <cstdlib>
#include <optional>
#include <span>
#include <string>

// The vector kernel sets this CPU runs, each to be compared with its scalar twin.
inline std::span<const quorvex::detail::Kernels* const> vector_kernels() {
    return quorvex::detail::supported_kernels().subspan(1);
}

// CTest runs the suites once per kernel set, forced through QUORVEX_KERNELS: the set forced, if
// any.
inline std::optional<std::string> forced_set() {
    if (const char* forced = std::getenv("QUORVEX_KERNELS"))
        return std::string(forced);
    return std::nullopt;
}

// Whether this CPU runs the set of that name; a run forcing one it lacks has nothing to test.
inline bool runs_set(const std::string& name) {
    for (const quorvex::detail::Kernels* k : quorvex::detail::supported_kernels())
        if (k->name == name)
            return true;
    return false;
}

Q_DECLARE_METATYPE(const quorvex::detail::Kernels*)

// One row per vector kernel set of this CPU, in the column "fast".
inline void vector_sets() {
    QTest::addColumn<const quorvex::detail::Kernels*>("fast");
    for (const quorvex::detail::Kernels* k : vector_kernels())
        QTest::newRow(std::string(k->name).c_str()) << k;
    if (vector_kernels().empty())
        QSKIP("this CPU runs no vector kernels");
}
