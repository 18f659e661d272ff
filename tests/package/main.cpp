// Uses the installed library as an application does. Each check lives in a source file of its
// own beside this one; this program initialises the application once and runs them all.
//
//   consumer FOLDER     (each check writes its files into a folder of its own there)

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "Consumer.h"
#include "platform/ui/qt/Forms.h"

namespace consumer {

namespace {

std::map<std::string, CheckFunction>& Checks() {
    static std::map<std::string, CheckFunction> checks;
    return checks;
}

} // namespace

bool AddCheck(const char* name, CheckFunction run) {
    Checks().emplace(name, run);
    return true;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace consumer

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: consumer FOLDER\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::filesystem::path root(argv[1]);
    try {
        plat::UIApplication()->Initialize(argc, argv);
    } catch (const std::exception& e) {
        return consumer::Fail(e.what());
    }
    int failed = 0;
    for (const auto& [name, run] : consumer::Checks()) {
        const std::filesystem::path folder = root / name;
        std::filesystem::create_directories(folder);
        int result = 1;
        try {
            result = run(folder.string() + "/");
        } catch (const std::exception& e) {
            result = consumer::Fail(name + ": " + e.what());
        }
        std::printf("consumer: %s %s\n", name.c_str(), result == 0 ? "holds" : "FAILED");
        if (result != 0) ++failed;
    }
    if (failed != 0) return 1;
    std::printf("consumer: the cube, the grid and the exports work from the installed package\n");
    return 0;
}
