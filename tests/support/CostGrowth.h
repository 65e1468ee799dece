#pragma once

#include <algorithm>
#include <ctime>
#include <functional>
#include <malloc.h>

// How much more a larger input costs than a smaller one, in CPU time of the calling thread: the
// least of several interleaved runs of each, so that a pause elsewhere on a loaded machine
// stretches neither side. A test bounds the ratio far from both linear and square growth.
namespace vorka::test {

inline double cpuSeconds(const std::function<void()>& work) {
    timespec start{}, end{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    work();
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    return static_cast<double>(end.tv_sec - start.tv_sec) +
           static_cast<double>(end.tv_nsec - start.tv_nsec) * 1e-9;
}

inline double costRatio(const std::function<void()>& small, const std::function<void()>& large,
                        int runs = 5) {
    // The larger input's memory stays with the process between runs: the first touch of fresh
    // pages costs a fault each, which the smaller one, reusing what is there, would never pay.
    ::mallopt(M_TRIM_THRESHOLD, 512 << 20);
    ::mallopt(M_MMAP_THRESHOLD, 512 << 20);
    double smallCost = 1e9, largeCost = 1e9;
    for (int run = 0; run < runs; ++run) {
        smallCost = std::min(smallCost, cpuSeconds(small));
        largeCost = std::min(largeCost, cpuSeconds(large));
    }
    // The clock's grain (about a microsecond) lies far below any input worth measuring.
    return largeCost / std::max(smallCost, 1e-6);
}

} // namespace vorka::test
