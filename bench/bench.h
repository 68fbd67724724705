#pragma once

// What every benchmark shares: the clock, its sizes and rounds from the environment, the peak
// memory of an operation, and the machine-readable result line bench/run collects:
//
//   RESULT <operation> <ours_s> <reference_s> <goal> <peak_kb>
//
// <goal> is the largest acceptable ratio ours / reference ("<=1.2"), or for a memory goal the
// largest acceptable peak in kB ("mem<=102400"), or for a time goal the longest acceptable time
// in seconds ("s<=0.3"); "-" where there is none. <peak_kb> is the
// process's peak resident size during the operation (reset before it where Linux allows).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

/// A positive whole number from the environment variable `name`, or `fallback`.
inline long envNumber(const char* name, long fallback) {
    const char* text = std::getenv(name);
    const long value = text ? std::atol(text) : 0;
    return value > 0 ? value : fallback;
}

/// Rounds of each measured operation (TW_BENCH_ROUNDS, default 1).
inline int rounds() { return static_cast<int>(envNumber("TW_BENCH_ROUNDS", 1)); }

/// Resets the peak resident size to the current one, so that the next peakKb() is the peak of
/// what follows (Linux's clear_refs "5"; without it the peak stays the process's).
inline void resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

/// A line of /proc/self/status in kB ("VmHWM", "VmRSS").
inline long statusKb(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
    return 0;
}

/// Peak resident size in kB since the last resetPeak().
inline long peakKb() { return statusKb("VmHWM"); }
/// Resident size now, in kB.
inline long residentKb() { return statusKb("VmRSS"); }

/// One result line; `operation` holds no blanks.
inline void result(const std::string& operation, double ours, double reference, const std::string& goal, long peak) {
    std::printf("RESULT %s %.6f %.6f %s %ld\n", operation.c_str(), ours, reference, goal.c_str(), peak);
    std::fflush(stdout);
}

/// The median of some timings (the upper one of the middle two for an even count).
inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

/// Runs a shell command and returns its wall time in seconds; a failing command ends the benchmark.
inline double timedShell(const std::string& command) {
    const Clock::time_point start = Clock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
    return secondsSince(start);
}

}  // namespace bench
