#pragma once
// Timing helpers the benchmarks share.
#include <time.h>

#include <algorithm>
#include <vector>

namespace zv::bench {

inline double clock_seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// CPU time of the calling thread: time other programs take on the core does not count.
inline double thread_seconds() { return clock_seconds(CLOCK_THREAD_CPUTIME_ID); }

// CPU time of the whole process, all its threads: a frame's work wherever it ran, without the
// time other programs take on the same cores.
inline double process_seconds() { return clock_seconds(CLOCK_PROCESS_CPUTIME_ID); }

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The value a fraction p (0 to 1) of the way up the sorted values, the nearest one.
inline double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

}  // namespace zv::bench
