#pragma once
// The about box of the library, shown by the cube's component editor and by the demo.

#include "foundation/kvCommon.h"
#include "platform/ui/qt/ExtCtrls.h"
#include "platform/ui/qt/Forms.h"
#include "platform/ui/qt/QtGraphics.h"
#include "platform/ui/qt/StdCtrls.h"

namespace kv {

class TAboutFRM : public TForm {
public:
    explicit TAboutFRM(TComponent* Owner);

    // Sets the two captions and shows the box modally; returns its modal result.
    TModalResult ShowAboutForm(const String& Big, const String& Small);
    // The banner turns see-through where it has the colour of its top-left pixel.
    void FormShow(TObject* Sender);

    TImage* imgBanner = nullptr;
    TImage* imgLogo = nullptr;
    TLabel* lblBig = nullptr;
    TLabel* lblSmall = nullptr;
    TButton* btnClose = nullptr;
};

// The form's pictures, drawn once: the banner across the top (its see-through colour in the
// top-left pixel) and the logo at the lower left.
std::unique_ptr<TBitmap> AboutBanner();
std::unique_ptr<TBitmap> AboutLogo();

} // namespace kv
