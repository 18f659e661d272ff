// The pivot grid in forms: the properties a form file sets on it (its cube, its place, and the
// summary settings and function definitions a designer edits), and its class for the form reader.
#include "grid/kvGrid.h"
#include "platform/runtime/ClassRegistry.h"
#include "platform/runtime/Filer.h"

namespace kv {

namespace {

const bool registered = [] {
    RegisterProperties<TQuarlexGrid, TComponent>([](TPropertyList<TQuarlexGrid>& p) {
        p.EnumProp("Align", &TQuarlexGrid::Align, &TQuarlexGrid::SetAlign,
                   {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient", "alCustom"})
            .Default(TAlign::alNone);
        p.IntegerProp("Left", &TQuarlexGrid::Left, &TQuarlexGrid::SetLeft).NoDefault();
        p.IntegerProp("Top", &TQuarlexGrid::Top, &TQuarlexGrid::SetTop).NoDefault();
        p.IntegerProp("Width", &TQuarlexGrid::Width, &TQuarlexGrid::SetWidth).NoDefault();
        p.IntegerProp("Height", &TQuarlexGrid::Height, &TQuarlexGrid::SetHeight).NoDefault();
        p.ComponentProp("Quarlex", &TQuarlexGrid::Quarlex, &TQuarlexGrid::SetQuarlex);
        p.ObjectProp("SummarySettings", [](TQuarlexGrid& g) -> TPersistent* { return g.SummarySettings(); });
        p.ObjectProp("FunctionDefs", [](TQuarlexGrid& g) -> TPersistent* { return g.FunctionDefs(); });
    });
    RegisterClass<TQuarlexGrid>();
    return true;
}();

} // namespace

} // namespace kv
