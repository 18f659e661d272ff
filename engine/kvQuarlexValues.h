#pragma once
// The values of the shown cells, computed once per layout so that painting never aggregates.
//
// Included by kvQuarlex.h; code includes that header.

#include "foundation/kvArrays.h"
#include "foundation/kvConsts.h"

namespace kv {

class TLabelNode;

class TGridSummaryArray : public TObject {
public:
    // The value of the cell of the two nodes (nil counts as the first position); false when the
    // cell shows empty.
    bool GetData(TLabelNode* rowNode, TLabelNode* colNode, Integer summary, TFunction function,
                 TSubFunction subFunction, Double& value) const {
        return false;
    }
};

} // namespace kv
