#pragma once
// The fact table editor: the fact rows behind one grid cell in a data grid with a navigator,
// edited in place. The grid package installs it as the views' fact table editor.

#include <memory>

#include "foundation/kvDataSet.h"
#include "foundation/ui/kvComponents.h"
#include "platform/ui/qt/DBCtrls.h"
#include "platform/ui/qt/ExtCtrls.h"
#include "platform/ui/qt/Forms.h"

namespace kv {

class TFactTableEditor : public TForm {
public:
    explicit TFactTableEditor(TComponent* AOwner);
    ~TFactTableEditor() override;

    TDBNavigator* Navigator = nullptr;
    TDBGrid* Grid = nullptr;
    TPanel* pnButtons = nullptr;
    TKVButton* btnOk = nullptr;
    TKVButton* btnCancel = nullptr;

    // The dataset shown; the caller keeps it.
    void SetDataset(TkvMemoDataSet* DataSet);
    TkvMemoDataSet* Dataset() const { return FDataSet; }
    TDataSource* DataSource() const { return FDataSource.get(); }
    void btnOkClick(TObject* Sender);
    void btnCancelClick(TObject* Sender);

private:
    std::unique_ptr<TDataSource> FDataSource;
    TkvMemoDataSet* FDataSet = nullptr;
};

} // namespace kv
