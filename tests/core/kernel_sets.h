#pragma once

#include "core/detail/kernels.h"

#include <QTest>

#include <cstdlib>
#include <span>
#include <string>

// The vector kernel sets this CPU runs, each to be compared with its scalar twin.
inline std::span<const quorvex::detail::Kernels* const> vector_kernels() {
    return quorvex::detail::supported_kernels().subspan(1);
}

// CTest runs the suites once per kernel set, forced through QUORVEX_KERNELS; where this CPU lacks
// the set forced, that run has nothing to test. The reason to skip, or nothing.
inline std::string forced_set_missing() {
    const char* forced = std::getenv("QUORVEX_KERNELS");
    if (!forced || quorvex::detail::best_kernels().name == forced)
        return {};
    return std::string("this CPU has no ") + forced + " kernels";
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
