/*
 * Counts the cores the scheduler allows, with the hardware count as fallback.
 */
#include "transfer/WorkerCount.h"

#include <sched.h>
#include <algorithm>
#include <thread>

unsigned CountUsableCores() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (::sched_getaffinity(0, sizeof cores, &cores) == 0) {
        const int count = CPU_COUNT(&cores);
        if (count > 0) return static_cast<unsigned>(count);
    }
    // hardware_concurrency may give 0 when the number is unknown, hence the 1.
    return std::max(std::thread::hardware_concurrency(), 1u);
}
