/*
 * Builds the picture preview window in code: an image inside a scroll box, under a tool bar whose
 * three buttons run actions that share one OnExecute, acExecute. acExecute dispatches on the
 * sender to toggle stretching, to save, or to close. ShowMetafilePreview is the entry point: it
 * hands the picture to the image, calls ToggleStretch once, and shows the form modally. Both the
 * destructor and FormDestroy clear the global fmPreview when it points at the form being freed, so
 * the global does not go on referring to a freed window.
 */
#include "demo/PreviewFRM.h"

#include <memory>

#include "demo/DemoShell.h"
#include "platform/ui/Metafile.h"

namespace vxdemo {

TfmPreview* fmPreview = nullptr;

TfmPreview::TfmPreview(TComponent* AOwner) : TForm(AOwner) {
    SetName("fmPreview");
    SetCaption("Preview");
    SetBounds(0, 0, 696, 498);
    SetPosition(TPosition::poScreenCenter);

    // The three actions take image indexes 0, 1 and 2 from this 24 by 24 list.
    ImageList1 = new TImageList(this);
    ImageList1->SetName("ImageList1");
    ImageList1->SetWidth(24);
    ImageList1->SetHeight(24);
    LoadPreviewImages(*ImageList1);
    ActionList1 = new TActionList(this);
    ActionList1->SetName("ActionList1");
    ActionList1->SetImages(ImageList1);
    auto action = [this](const String& name, const String& caption, Integer image) {
        auto* a = new TAction(this);
        a->SetName(name);
        a->SetCaption(caption);
        a->SetImageIndex(image);
        a->SetActionList(ActionList1);
        a->OnExecute = [this](TObject* Sender) { acExecute(Sender); };
        return a;
    };
    acStretch = action("acStretch", "Stretch", 0);
    acSave = action("acSave", "Save", 1);
    acExit = action("acExit", "Exit", 2);

    tbPreview = new TToolBar(this);
    tbPreview->SetName("tbPreview");
    tbPreview->SetParent(this);
    tbPreview->SetAlign(TAlign::alTop);
    tbPreview->SetFlat(true);
    tbPreview->SetImages(ImageList1);
    tbPreview->SetButtonWidth(31);
    tbPreview->SetButtonHeight(30);
    tbPreview->SetHeight(32);
    // The keys reach the commands through the bar.
    tbPreview->SetTabStop(true);
    // A null action makes a separator instead of a command button; ToolButton1 is built this way.
    auto button = [this](const String& name, TAction* a) {
        auto* b = new TToolButton(this);
        b->SetName(name);
        if (a)
            b->SetAction(a);
        else
            b->SetStyle(TToolButtonStyle::tbsSeparator);
        b->SetParent(tbPreview);
        return b;
    };
    bStretch = button("bStretch", acStretch);
    bSave = button("bSave", acSave);
    ToolButton1 = button("ToolButton1", nullptr);
    bExit = button("bExit", acExit);

    ScrollBox1 = new TScrollBox(this);
    ScrollBox1->SetName("ScrollBox1");
    ScrollBox1->SetParent(this);
    ScrollBox1->SetAlign(TAlign::alClient);
    Image = new TImage(this);
    Image->SetName("Image");
    Image->SetParent(ScrollBox1);
    Image->SetAlign(TAlign::alClient);
    Image->SetAutoSize(true);
    Image->OnClick = [this](TObject* Sender) { ImageClick(Sender); };

    SaveDlg = new TSaveDialog(this);
    SaveDlg->SetName("SaveDlg");
    SaveDlg->SetDefaultExt(".emf");
    SaveDlg->SetFilter("Enhanced Metafiles (*.emf)|*.emf");
    SaveDlg->SetOptions(SaveDlg->Options() + TOpenOption::ofOverwritePrompt);
    // FormDestroy is a static member, so its address can be assigned here without an object.
    OnDestroy = &TfmPreview::FormDestroy;
    // Shown modally, it goes with Escape as a dialog does.
    SetKeyPreview(true);
    OnKeyDown = [this](TObject*, Word& Key, TShiftState Shift) {
        // Only Escape with no modifier keys closes the form. Key is set to zero so that the key
        // goes no further.
        if (Key != VK_ESCAPE || !Shift.Empty()) return;
        Key = 0;
        Close();
    };
}

TfmPreview::~TfmPreview() {
    if (fmPreview == this) fmPreview = nullptr;
}

// The action's checked state is the source of truth, and the image follows it. When stretched, the
// image fills the scroll box. When not stretched, it sits at the top left at the picture's own
// size, so the scroll box can scroll over a larger picture.
void TfmPreview::ToggleStretch() {
    acStretch->SetChecked(!acStretch->Checked());
    Image->SetStretch(acStretch->Checked());
    if (Image->Stretch()) {
        Image->SetAlign(TAlign::alClient);
    } else {
        Image->SetAlign(TAlign::alNone);
        Image->SetBounds(0, 0, Image->Picture()->Width(), Image->Picture()->Height());
    }
}

void TfmPreview::SavePicture() {
    if (!SaveDlg->Execute()) return;
    // The dialog offers enhanced metafiles only, so a picture held as a WMF is written as an EMF
    // and the file's content matches its name.
    if (auto* mf = dynamic_cast<TMetafile*>(Image->Picture()->Graphic()); mf != nullptr && !mf->Enhanced()) {
        // Only the clone is switched to enhanced. The picture shown in the window keeps its
        // original format, and the clone is freed when this block ends.
        std::unique_ptr<TGraphic> copy = mf->Clone();
        static_cast<TMetafile*>(copy.get())->SetEnhanced(true);
        TPicture picture;
        picture.SetGraphic(copy.get());
        picture.SaveToFile(SaveDlg->FileName());
        return;
    }
    Image->Picture()->SaveToFile(SaveDlg->FileName());
}

void TfmPreview::acExecute(TObject* Sender) {
    if (Sender == acStretch)
        ToggleStretch();
    else if (Sender == acSave)
        SavePicture();
    else if (Sender == acExit)
        Close();
}

void TfmPreview::ImageClick(TObject* Sender) {
    ToggleStretch();
}

void TfmPreview::FormDestroy(TObject* Sender) {
    // Compares pointers only and calls nothing on Sender, because the form is already being freed.
    if (Sender != nullptr && static_cast<TObject*>(fmPreview) == Sender) fmPreview = nullptr;
}

void ShowMetafilePreview(TPicture* Picture) {
    // The preview has no owner. The unique_ptr frees it when ShowModal returns.
    std::unique_ptr<TfmPreview> preview = std::make_unique<TfmPreview>(nullptr);
    preview->Image->SetPicture(Picture);
    preview->ToggleStretch();
    preview->ShowModal();
}

} // namespace vxdemo
