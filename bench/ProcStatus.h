// The process's own memory figures, for the benchmarks that report peak growth.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

// A "Key:" line of /proc/self/status in KiB (VmRSS:, VmHWM:), 0 where the line is missing.
inline long long StatusKiB(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + std::strlen(key));
    return 0;
}

// Starts a new peak: the kernel sets the high-water mark (VmHWM) back to the current resident size.
inline void ResetPeak() {
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}
