// kvdesigner: opens a form file in design mode with the library's design-time packages loaded,
// so that every editor the packages register can be used on it and the result saved.
//
//   kvdesigner FORM-FILE

#include <cstdio>

#include "bridges/kvChart.h"
#include "design/kvRegister.h"
#include "export/kvExportReg.h"
#include "foundation/ui/kvCntrlsReg.h"
#include "platform/design/DesignHost.h"

using namespace kv;

int main(int argc, char** argv) {
    UIApplication()->Initialize(argc, argv);
    UIApplication()->SetTitle("Quarlex designer");
    // In package order, as loading the packages registers them.
    kvCntrlsReg::Register();
    kvExportReg::Register();
    kvChart::Register();
    kvRegister::Register();

    TDesignHost* host = nullptr;
    UIApplication()->CreateForm(host);
    // Shown first, so that what the reading of the form has to say stands over it.
    host->Show();
    if (argc > 1) {
        try {
            host->LoadFromFile(argv[1]);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "kvdesigner: %s: %s\n", argv[1], CauseText(e).c_str());
            return 1;
        }
    }
    UIApplication()->Run();
    return 0;
}
