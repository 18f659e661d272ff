#pragma once
// Running the outside programs that read our exported files: a file is worth as much as a reader
// that shares no code with us says. A program that is not installed skips its check with a
// message; CI installs them all (scripts/setup.sh) and says so through KV_REQUIRE_OFFICE.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace outside {

namespace fs = std::filesystem;

inline bool HasProgram(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Output and exit code of a shell command.
struct TRun {
    std::string Out;
    int Code = -1;
};

inline TRun Shell(const std::string& command) {
    TRun r;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.Out.append(buf, n);
    const int status = pclose(p);
    r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

inline std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// A fresh folder under the temporary folder, removed by the caller.
inline fs::path TempFolder(const std::string& stem) {
    std::string t = (fs::temp_directory_path() / ("kv_" + stem + "_XXXXXX")).string();
    if (mkdtemp(t.data()) == nullptr) throw std::runtime_error("mkdtemp");
    return t;
}

// Converts file with a headless office of its own (own HOME and profile, so parallel tests do not
// meet) into the filter's format; the result lands beside the file.
inline TRun Office(const fs::path& file, const std::string& infilter, const std::string& convertTo) {
    const fs::path dir = file.parent_path();
    std::string cmd = "cd '" + dir.string() + "' && HOME='" + dir.string() +
                      "' soffice --headless --norestore -env:UserInstallation=file://" + dir.string() + "/lo_profile";
    if (!infilter.empty()) cmd += " --infilter='" + infilter + "'";
    cmd += " --convert-to '" + convertTo + "' --outdir '" + dir.string() + "' '" + file.string() + "' 2>&1";
    return Shell(cmd);
}

} // namespace outside

// Skips the rest of a test when a program is missing; under CI a missing program fails instead.
#define REQUIRE_PROGRAM(name)                                                                                \
    do {                                                                                                     \
        if (!outside::HasProgram(name)) {                                                                    \
            if (std::getenv("KV_REQUIRE_OFFICE") != nullptr)                                                 \
                FAIL() << "Missing " << (name) << " (scripts/setup.sh installs it)";                         \
            GTEST_SKIP() << "Missing " << (name) << " (scripts/setup.sh installs it)";                       \
        }                                                                                                    \
    } while (false)
