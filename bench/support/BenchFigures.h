#pragma once

#include <cstddef>
#include <vector>

// Figures of the benchmarks: each printed beside a bare reference measured in the same run, with the ratio.
namespace velmora::bench {

struct Spread {
    double median = 0, p95 = 0;
    size_t count = 0;
};

Spread spreadOf(std::vector<double> values);
// The value at this share (0 to 1) of the sorted samples; 0 for none.
double percentile(std::vector<double> values, double share);
// ours / bare, or 0 when there is no reference.
double ratio(double ours, double bare);

// "  <label>  ours median X p95 Y <unit>  bare median X p95 Y  ratio Rx / Rx  (n / n)"
void printBeside(const char* label, const Spread& ours, const Spread& bare, const char* unit = "ms");
// One stage of a road: "    <label>  median X p95 Y <unit>  (n)"
void printStage(const char* label, const Spread& spread, const char* unit = "ms");

} // namespace velmora::bench
