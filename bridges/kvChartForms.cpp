// The chart in forms: its place, its published settings and its filter's, and its class for the
// form reader.
#include "bridges/kvChart.h"
#include "grid/kvGrid.h"
#include "platform/runtime/ClassRegistry.h"
#include "platform/runtime/Filer.h"

namespace kv {

namespace {

// The lambda runs once, during static initialisation, as the initialiser of this unused constant;
// its only job is to register the property lists and the class before any form is read.
const bool registered = [] {
    RegisterProperties<TkvChartFilter, TPersistent>([](TPropertyList<TkvChartFilter>& p) {
        using F = TkvChartFilter;
        // Each enum's names are listed in the enum's declaration order.
        p.EnumProp("Mode", &F::Mode, &F::SetMode,
                   {"kvfValuesBounds", "kvfMinValuesCount", "kvfMaxValuesCount"})
            .Default(TkvChartFilterMode::kvfValuesBounds);
        p.IntegerProp("ItemsCount", &F::ItemsCount, &F::SetItemsCount).Default(0);
        // Written only when nonzero, by IsMinValueStored: a MinValue of 0 is left out, and reading
        // such a form keeps the 0 the filter starts with.
        p.FloatProp("MinValue", &F::MinValue, &F::SetMinValue).Stored(&F::IsMinValueStored);
        p.FloatProp("MaxValue", &F::MaxValue, &F::SetMaxValue).Stored(&F::IsMaxValueStored);
    });
    // Left, Top, Width and Height are marked NoDefault and are always written, as UseDimension is.
    RegisterProperties<TQuarlexChart, TComponent>([](TPropertyList<TQuarlexChart>& p) {
        using C = TQuarlexChart;
        p.EnumProp("Align", &C::Align, &C::SetAlign,
                   {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient", "alCustom"})
            .Default(TAlign::alNone);
        p.IntegerProp("Left", &C::Left, &C::SetLeft).NoDefault();
        p.IntegerProp("Top", &C::Top, &C::SetTop).NoDefault();
        p.IntegerProp("Width", &C::Width, &C::SetWidth).NoDefault();
        p.IntegerProp("Height", &C::Height, &C::SetHeight).NoDefault();
        // Setting TrelmGrid binds the chart to the grid's view, and the view at once tells the
        // chart to read it. So reading this property fills the chart's tables.
        p.ComponentProp("TrelmGrid", &C::TrelmGrid, &C::SetTrelmGrid);
        p.EnumProp("DefaultSeries", &C::DefaultSeries, &C::SetDefaultSeries,
                   {"csLine", "csBar", "csHorBar", "csArea", "csPoint", "csPie"})
            .Default(TkvSeries::csBar);
        // There is no setter: the property reaches the filter object the chart owns through
        // FFilter. The filter's own registered properties carry its settings.
        p.ObjectProp("Filter", [](C& c) -> TPersistent* { return c.Filter(); });
        p.BooleanProp("Filtered", &C::Filtered, &C::SetFiltered).Default(false);
        p.BooleanProp("ShowZero", &C::ShowZero, &C::SetShowZero).Default(false);
        // Always written, whatever it holds.
        p.EnumProp("UseDimension", &C::UseDimension, &C::SetUseDimension, {"kvcRows", "kvcColumns"})
            .NoDefault();
        p.BooleanProp("TotalDimension", &C::TotalDimension, &C::SetTotalDimension).Default(false);
        p.EnumProp("SortType", &C::SortType, &C::SetSortType, {"kvcName", "kvcValue", "kvcGrid"})
            .Default(TkvcSortType::kvcGrid);
        p.BooleanProp("MarksVisible", &C::MarksVisible, &C::SetMarksVisible).Default(true);
        // The setter keeps its name SetDefaultMarkType, though the property is DefaultMarkStyle.
        p.EnumProp("DefaultMarkStyle", &C::DefaultMarkStyle, &C::SetDefaultMarkType,
                   {"smsValue", "smsPercent", "smsLabel", "smsLabelPercent", "smsLabelValue", "smsLegend"})
            .Default(plat::smsValue);
        p.EnumProp("ColorSchema", &C::ColorSchema, &C::SetColorSchema,
                   {"kvcHighestIsHot", "kvcHighestIsCold"})
            .Default(TkvcColorSchema::kvcHighestIsHot);
        p.EnumProp("ColorSchemaDimension", &C::ColorSchemaDimension, &C::SetColorSchemaDimension,
                   {"kvrDefault", "kvrRows", "kvrColumns", "kvrRowsCols"})
            .Default(TkvRangeType::kvrRows);
        p.StringProp("ControlSummaryName", &C::ControlSummaryName, &C::SetControlSummaryName);
    });
    // Lets the form reader create a TQuarlexChart from its class name.
    RegisterClass<TQuarlexChart>();
    return true;
}();

} // namespace

} // namespace kv
