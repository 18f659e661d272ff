#pragma once
// The picture preview: shows an exported metafile stretched or at its natural size and saves it
// as an enhanced metafile.

#include "platform/ui/qt/ActnList.h"
#include "platform/ui/qt/ComCtrls.h"
#include "platform/ui/qt/Dialogs.h"
#include "platform/ui/qt/ExtCtrls.h"
#include "platform/ui/qt/Forms.h"
#include "platform/ui/qt/ImgList.h"
#include "platform/ui/qt/ScrollBox.h"

namespace vxdemo {

using namespace plat;

class TfmPreview : public TForm {
public:
    explicit TfmPreview(TComponent* AOwner);
    ~TfmPreview() override;

    void ToggleStretch();
    void SavePicture();
    void acExecute(TObject* Sender);
    void ImageClick(TObject* Sender);
    // Runs while the form is being freed, so it touches only the global reference.
    static void FormDestroy(TObject* Sender);

    TToolBar* tbPreview = nullptr;
    TToolButton *bStretch = nullptr, *bSave = nullptr, *ToolButton1 = nullptr, *bExit = nullptr;
    TActionList* ActionList1 = nullptr;
    TAction *acStretch = nullptr, *acSave = nullptr, *acExit = nullptr;
    TImageList* ImageList1 = nullptr;
    TScrollBox* ScrollBox1 = nullptr;
    TImage* Image = nullptr;
    TSaveDialog* SaveDlg = nullptr;
};

// The preview window created at start (cleared when it is freed).
extern TfmPreview* fmPreview;

// A new preview without owner shows the picture stretched, modally, and is freed.
void ShowMetafilePreview(TPicture* Picture);

} // namespace vxdemo
