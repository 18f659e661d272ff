#pragma once
// Pieces the grid's end-user dialogs share: the bold title bars above their lists, tool buttons
// with hints, and the small pictures of their tool bars and trees, drawn here rather than kept
// as picture files.

#include <functional>
#include <initializer_list>

#include "foundation/kvCommon.h"
#include "foundation/ui/kvComponents.h"
#include "platform/ui/qt/ComCtrls.h"
#include "platform/ui/qt/ExtCtrls.h"
#include "platform/ui/qt/ImgList.h"

namespace kv {

// The pictures the dialogs draw for themselves.
enum class TDialogGlyph {
    dgCheckAll,
    dgCheckNone,
    dgCheckInverse,
    dgNewGroup,
    dgDelete,
    dgGroupClosed,
    dgGroupOpen,
    dgAdd,
    dgCalculator,
    dgRankByRow,
    dgRankByCol,
    dgPercentByRow,
    dgPercentByCol,
    dgCompareByRow,
    dgCompareByCol,
    dgCumulativeByRow,
    dgCumulativeByCol,
    dgRows,
    dgColumns,
    dgPages,
    dgSave,
};

// A 16 x 16 image list owned by owner holding the pictures in that order.
TImageList* MakeGlyphList(TComponent* owner, std::initializer_list<TDialogGlyph> glyphs);
// Appends one picture to a 16 x 16 list.
void AddGlyph(TCustomImageList* list, TDialogGlyph glyph);
// Appends a picture compiled into the library under name.
void AddResourceGlyph(TCustomImageList* list, const char* name);

// The width a label's caption takes in the label's font.
Integer CaptionWidth(TLabel* label);
// The width a drop-down list needs to show its widest item whole in its font, by the desktop
// style's measure of field, frame and arrow; never less than it has now.
Integer ComboWidthForItems(TComboBox* combo);
// A label at a place of parent; its caption is plain text (no accelerator character).
TLabel* MakeLabel(TComponent* owner, TWinControl* parent, Integer left, Integer top, const String& caption);
// A borderless, captionless panel aligned in parent.
TPanel* MakePanel(TComponent* owner, TWinControl* parent, TAlign align);

// A title bar: a top-aligned panel 22 pixels high with its caption at the left in a bold
// 13-pixel font, caption-text colour on the button-shadow colour.
TPanel* MakeTitleBar(TComponent* owner, TWinControl* parent, const String& caption);

// A flat tool button on bar with a picture and a hint; a separator with image -1 and no click.
TToolButton* AddToolButton(TComponent* owner, TToolBar* bar, Integer image, const String& hint,
                           std::function<void(TObject*)> onClick);
TToolButton* AddToolSeparator(TComponent* owner, TToolBar* bar);

// The screen cursor set for as long as it lives, and the previous one back afterwards.
class TScreenCursorScope {
public:
    explicit TScreenCursorScope(TCursor cursor) : FSaved(ScreenCursor()) { SetScreenCursor(cursor); }
    ~TScreenCursorScope() { SetScreenCursor(FSaved); }
    TScreenCursorScope(const TScreenCursorScope&) = delete;
    TScreenCursorScope& operator=(const TScreenCursorScope&) = delete;

private:
    TCursor FSaved;
};

// Focuses the control when it is on screen and can take the focus (dialogs also run their
// operations before they are shown).
void FocusIfShowing(TWinControl* control);

// A check tree node's mark, set without passing it on to its parents or children.
void SetNodeMark(TTreeNode* node, TCheckBoxState state);
TCheckBoxState NodeMark(const TTreeNode* node);

// A top-aligned flat tool bar showing hints.
TToolBar* MakeToolBar(TComponent* owner, TWinControl* parent, TCustomImageList* images);

} // namespace kv
