// The process's own memory figures, for the benchmarks that report peak growth.
#pragma once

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
