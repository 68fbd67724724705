#pragma once

// What every benchmark shares: the clock, its sizes and rounds from the environment, the peak
// memory of an operation, and the machine-readable result line bench/run collects:
//
//   RESULT <operation> <ours_s> <reference_s> <goal> <peak_kb>
//
// <reference_s> is the reference's time for the same work alone: where the reference is a shell
// started for it, its start-up and the opening of the file are taken off (see shellSetup), as our
// side works on files already open.
//
// <goal> is the largest acceptable ratio ours / reference ("<=1.2"), or for a memory goal the
// largest acceptable peak in kB ("mem<=102400"), or for a time goal the longest acceptable time
// in seconds ("s<=0.3"); "-" where there is none. <peak_kb> is the
// process's peak resident size during the operation (reset before it where Linux allows).

#include <sys/resource.h>

#include <algorithm>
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

/// Processor time (user and system) of this process (RUSAGE_SELF) or of its waited-for children
/// (RUSAGE_CHILDREN). On a machine shared with other work the wall times wander with the others'
/// load; the processor time each side used is steadier.
inline double cpuSeconds(int who = RUSAGE_SELF) {
    rusage u{};
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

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

/// The median wall time of `runs` runs of a shell command.
inline double medianShell(const std::string& command, int runs) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) times.push_back(timedShell(command));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

/// Wall and processor time of one run of a shell command (the processor time is the command's).
struct Timing {
    double wall = 0, cpu = 0;
};

/// The shell's own time for the statements of the script at `script` on `file`: the shell opens
/// the file and reads its schema first, then times every statement itself (`.timer on`), and the
/// statements' times are added up. Nothing is subtracted, so the figure does not carry the
/// wandering of a start-up measured apart, which in a file of 30,000 tables (seconds of schema)
/// is larger than the work.
inline Timing shellTimedScript(const std::string& file, const std::string& script) {
    const std::string wrapped = script + ".timed", out = script + ".times";
    {
        std::ifstream in(script);
        std::ofstream w(wrapped);
        w << "SELECT count(*) FROM sqlite_master;\n.timer on\n" << in.rdbuf();
    }
    timedShell("sqlite3 -bail '" + file + "' < '" + wrapped + "' > '" + out + "'");
    Timing sum;
    std::ifstream times(out);
    std::string line;
    long lines = 0;
    while (std::getline(times, line)) {
        double real = 0, user = 0, sys = 0;
        if (std::sscanf(line.c_str(), "Run Time: real %lf user %lf sys %lf", &real, &user, &sys) == 3) {
            sum.wall += real;
            sum.cpu += user + sys;
            ++lines;
        }
    }
    std::remove(wrapped.c_str());
    std::remove(out.c_str());
    if (lines == 0) {
        std::fprintf(stderr, "the shell timed no statement of %s\n", script.c_str());
        std::exit(1);
    }
    return {std::max(1e-6, sum.wall), std::max(1e-6, sum.cpu)};
}

/// What every run of the sqlite3 shell pays before its work: starting the process, opening `file`
/// and reading its schema (the median of several runs). Our side works on files already open, so
/// the shell's times below have this taken off: both sides are timed for their work alone.
inline double shellSetup(const std::string& file) {
    return medianShell("sqlite3 '" + file + "' 'SELECT count(*) FROM sqlite_master' > /dev/null", 7);
}

/// The shell's time for the statements `sql` on `file`, less `setup`: the statements run
/// `repeat` times in one shell and the time is divided by `repeat`, for work too short to time
/// beside the set-up. Never below a microsecond, so that a ratio stays finite.
inline double shellWork(const std::string& file, const std::string& sql, double setup, int repeat = 1) {
    const std::string script = file + ".work.sql";
    {
        std::ofstream out(script);
        for (int i = 0; i < repeat; ++i) out << sql << ";\n";
    }
    const double whole = timedShell("sqlite3 '" + file + "' < '" + script + "' > /dev/null");
    std::remove(script.c_str());
    return std::max(1e-6, (whole - setup) / repeat);
}

}  // namespace bench
