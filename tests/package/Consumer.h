// The consumer's checks: each source file of this folder adds its own with KV_CONSUMER_CHECK,
// and the program runs them all, in the order of their names, each in a folder of its own.
#pragma once

#include <cstdio>
#include <string>

namespace consumer {

using CheckFunction = int (*)(const std::string& folder);

// Registers a check; called by KV_CONSUMER_CHECK before main runs.
bool AddCheck(const char* name, CheckFunction run);

// Says what went wrong and gives the exit code of a failed check.
inline int Fail(const std::string& what) {
    std::fprintf(stderr, "consumer: %s\n", what.c_str());
    return 1;
}

// The whole file, or an empty text when it cannot be read.
std::string ReadText(const std::string& path);

} // namespace consumer

// Defines a check: int Name(const std::string& folder) returns 0 when it holds. Its folder ends
// with a path delimiter and is empty when the check starts.
#define KV_CONSUMER_CHECK(Name)                                                                              \
    static int Name(const std::string& folder);                                                              \
    [[maybe_unused]] static const bool Name##Registered = consumer::AddCheck(#Name, &Name);                  \
    static int Name(const std::string& folder)
