// Design-time registration of the chart package.
#include "bridges/kvChart.h"
#include "foundation/kvdConst.h"
#include "platform/design/DesignIntf.h"

namespace kv::kvChart {

void Register() {
    RegisterComponents<TQuarlexChart>(LoadResString(_kvComponentTabName));
}

} // namespace kv::kvChart
