/*
 * Puts the package's controls and in-memory dataset on the palette page named by a resource text,
 * and attaches the dataset's component editor.
 */
#include "foundation/ui/kvCntrlsReg.h"

#include "foundation/kvdConst.h"
#include "foundation/ui/kvComponents.h"
#include "foundation/ui/kvDataSetDsgn.h"

namespace kv::kvCntrlsReg {

void Register() {
    RegisterComponents<TXPCheckListBox, TXPCheckTreeView, TKVButton, TkvMemoDataSet>(
        LoadResString(_kvComponentTabName));
    RegisterComponentEditor(TDesignClass::Of<TkvMemoDataSet>(), TComponentEditorClass::Of<TkvDSEditor>());
}

} // namespace kv::kvCntrlsReg
