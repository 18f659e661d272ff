#pragma once
// What the cell grid's sources share and its users need not see.

#include <vector>

#include "grid/kvInternalGrid.h"
#include "platform/ui/qt/Forms.h"
#include "platform/ui/qt/StdCtrls.h"

namespace kv {

// The borderless window that lists a member's attributes while the pointer rests on it.
class TAttributeWindow : public TForm {
public:
    TAttributeWindow();
    TMemo* Memo = nullptr;

protected:
    void CreateParams(TCreateParams& params) override;
};

// One axis as the last layout pass saw it: the fixed cells' starts, the start of each shown
// scrollable cell (from the first one shown), and the draw information's figures.
struct TInternalGrid::TShownAxis {
    Integer FixedBoundary = 0;
    Integer GridBoundary = 0;
    Integer GridExtent = 0;
    Integer FirstCell = 0;
    Integer CellCount = 0;
    Integer FixedCount = 0;
    Integer LineWidth = 0;
    std::vector<Integer> FixedStarts;
    std::vector<Integer> Starts;
    std::function<Integer(Integer)> Extent;
};

} // namespace kv
