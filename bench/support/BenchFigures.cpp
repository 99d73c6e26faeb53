/*
 * Reduces samples to a median and a 95th percentile and prints them, alone or beside a reference.
 * Empty input gives zeros instead of an out-of-range read.
 */
#include "bench/support/BenchFigures.h"

#include <algorithm>
#include <cstdio>

namespace velmora::bench {

Spread spreadOf(std::vector<double> values) {
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    // Picks real samples without interpolating: of 10 sorted values, the median is index 5, the
    // upper middle one, and p95 is index 9.
    return {values[values.size() / 2], values[std::min(values.size() - 1, values.size() * 95 / 100)],
            values.size()};
}

double percentile(std::vector<double> values, double share) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // The index is rounded down: a share of 0.5 over 4 values gives 1.5, hence index 1.
    return values[static_cast<size_t>(std::clamp(share, 0.0, 1.0) * static_cast<double>(values.size() - 1))];
}

double ratio(double ours, double bare) {
    // 0 stands for no usable reference and avoids dividing by zero.
    return bare > 0 ? ours / bare : 0.0;
}

void printBeside(const char* label, const Spread& ours, const Spread& bare, const char* unit) {
    std::printf("  %-30s ours median %7.1f p95 %7.1f %s   bare median %7.1f p95 %7.1f %s   ratio %.2fx / "
                "%.2fx  (%zu / %zu)\n",
                label, ours.median, ours.p95, unit, bare.median, bare.p95, unit,
                ratio(ours.median, bare.median), ratio(ours.p95, bare.p95), ours.count, bare.count);
    std::fflush(stdout);
}

void printStage(const char* label, const Spread& spread, const char* unit) {
    std::printf("    %-28s median %7.1f p95 %7.1f %s  (%zu)\n", label, spread.median, spread.p95, unit,
                spread.count);
    std::fflush(stdout);
}

} // namespace velmora::bench
