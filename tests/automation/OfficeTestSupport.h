#pragma once
// What the tests against a real headless Calc share: whether an office is installed (a test
// skips without one, except where KV_REQUIRE_OFFICE says it must be there), scratch folders, the
// processes an office leaves, and reading a workbook back through a separate soffice, the way a
// user would open it.

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/runtime/SysUtils.h"

namespace officetest {

using plat::String;
namespace fs = std::filesystem;

inline bool HasSoffice() {
    return std::system("command -v soffice >/dev/null 2>&1") == 0 ||
           access("/usr/lib/libreoffice/program/soffice", X_OK) == 0;
}

inline bool HasPythonUno() {
    return std::system("/usr/bin/python3 -c 'import uno' >/dev/null 2>&1") == 0;
}

// Skips where the office is not installed, except where the environment says it must be (CI).
#define REQUIRE_OFFICE()                                                                                     \
    do {                                                                                                     \
        plat::String missing;                                                                                \
        if (!officetest::HasSoffice()) missing += "soffice (libreoffice-calc-nogui) ";                       \
        if (!officetest::HasPythonUno()) missing += "python3-uno ";                                          \
        if (!missing.empty()) {                                                                              \
            if (std::getenv("KV_REQUIRE_OFFICE") != nullptr)                                                 \
                FAIL() << "Missing " << missing << "(scripts/setup.sh installs them)";                       \
            GTEST_SKIP() << "Missing " << missing << "(scripts/setup.sh installs them)";                     \
        }                                                                                                    \
    } while (false)

inline String ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline fs::path TempFolder() {
    String t = (fs::temp_directory_path() / "kvautotest-XXXXXX").string();
    if (mkdtemp(t.data()) == nullptr) throw std::runtime_error("mkdtemp");
    return t;
}

// Processes whose command line holds the text (the office's own pipe name).
inline std::vector<pid_t> ProcessesWith(const String& text) {
    std::vector<pid_t> found;
    DIR* d = opendir("/proc");
    if (d == nullptr) return found;
    while (dirent* e = readdir(d)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0 || pid == getpid()) continue;
        String cmd = ReadFile(fs::path("/proc") / e->d_name / "cmdline");
        for (char& c : cmd)
            if (c == '\0') c = ' ';
        if (cmd.find(text) != String::npos) found.push_back(pid);
    }
    closedir(d);
    return found;
}

// The helpers of this process (our children) and the offices they started, which answer on a
// pipe named after their helper.
inline std::vector<pid_t> OurOfficeProcesses() {
    std::vector<pid_t> office;
    for (pid_t helper : ProcessesWith("calc_helper.py")) {
        const String stat = ReadFile("/proc/" + std::to_string(helper) + "/stat");
        const size_t close = stat.rfind(')');
        if (close == String::npos || std::atoi(stat.c_str() + close + 4) != getpid()) continue;
        for (pid_t p : ProcessesWith("--accept=pipe,name=kvcalc_" + std::to_string(helper) + "_"))
            office.push_back(p);
        office.push_back(helper);
    }
    return office;
}

// None of the processes is left (a reused process id runs something else).
inline void ExpectGone(const std::vector<pid_t>& processes) {
    for (pid_t pid : processes) {
        const String cmd = ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
        const bool gone = kill(pid, 0) != 0 ||
                          (cmd.find("kvcalc") == String::npos && cmd.find("calc_helper") == String::npos);
        EXPECT_TRUE(gone) << "office process " << pid << " remains";
    }
}

// Converts file with a soffice of its own into the given format, in the same folder.
inline void Convert(const fs::path& file, const String& format) {
    const fs::path dir = file.parent_path();
    const String cmd = "cd '" + dir.string() + "' && HOME='" + dir.string() +
                       "' soffice --headless --norestore -env:UserInstallation=file://" + dir.string() +
                       "/convert-profile --convert-to '" + format + "' '" + file.filename().string() +
                       "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

inline std::vector<std::vector<String>> ParseCsv(const String& text) {
    std::vector<std::vector<String>> rows(1);
    String field;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            rows.back().push_back(field);
            field.clear();
        } else if (c == '\n') {
            rows.back().push_back(field);
            field.clear();
            rows.emplace_back();
        } else if (c != '\r') {
            field += c;
        }
    }
    if (!field.empty() || !rows.back().empty()) rows.back().push_back(field);
    if (rows.back().empty()) rows.pop_back();
    return rows;
}

inline String G15(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

// An attribute of the first table cell that carries the given attribute text.
inline String CellAttribute(const String& xml, const String& carries, const String& attr) {
    for (size_t at = xml.find(carries); at != String::npos; at = xml.find(carries, at + 1)) {
        const size_t open = xml.rfind('<', at), close = xml.find('>', at);
        const String element = xml.substr(open, close - open);
        if (element.rfind("<table:table-cell", 0) != 0) continue;
        const size_t a = element.find(" " + attr + "=\"");
        if (a == String::npos) return "";
        const size_t from = a + attr.size() + 3;
        return element.substr(from, element.find('"', from) - from);
    }
    return "";
}

// The text of a style's definition, up to its end.
inline String StyleDefinition(const String& xml, const String& name) {
    const size_t at = xml.find("<style:style style:name=\"" + name + "\"");
    if (at == String::npos) return "";
    return xml.substr(at, xml.find("</style:style>", at) - at);
}

} // namespace officetest
