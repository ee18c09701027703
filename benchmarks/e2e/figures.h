// Printing a performance figure beside its target, and the order statistics the figures use.
#pragma once
#include <algorithm>
#include <cstdio>
#include <vector>

// The q-quantile (0..1) of the samples, nearest rank; 0 for no samples.
inline double Quantile(std::vector<double> samples, double q) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    size_t rank = static_cast<size_t>(q * static_cast<double>(samples.size()) + 0.999999);
    rank = std::clamp<size_t>(rank, 1, samples.size());
    return samples[rank - 1];
}

// One line: what, the figure, the target, and whether the figure meets it.
inline void PrintFigure(const char* what, const char* figure, const char* target, bool met) {
    std::printf("  %-44s %-44s target %-12s %s\n", what, figure, target, met ? "ok" : "MISSED");
    std::fflush(stdout);
}
// A figure that has no target.
inline void PrintFigure(const char* what, const char* figure) {
    std::printf("  %-44s %-44s (no target)\n", what, figure);
    std::fflush(stdout);
}
