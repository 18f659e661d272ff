// The page model of an export: macros, margins, colontitles and the page, and how they are
// written with the exporter that holds them.
#include "export/kvExport.h"

#include "platform/runtime/Filer.h"

namespace kv {

namespace {

// EndUpdate however a bracket ends.
template <typename T> struct TUpdateBracket {
    // The object whose BeginUpdate and EndUpdate this bracket pairs; it is held by reference, so
    // it must outlive the bracket.
    T& Target;
    // Opening the update count first means the setters called inside the bracket only change
    // values; their Changed calls see a nonzero count and stay silent.
    explicit TUpdateBracket(T& target) : Target(target) { Target.BeginUpdate(); }
    // Runs on normal exit and on an exception alike. EndUpdate's Changed then fires OnChange once,
    // when the outermost bracket closes, even if nothing inside actually changed.
    ~TUpdateBracket() { Target.EndUpdate(); }
};

} // namespace

// ---------------------------------------------------------------- Macros
TkvMacros::TkvMacros() : FNames(std::make_unique<TStringList>()), FValues(std::make_unique<TStringList>()) {}

TkvMacros::~TkvMacros() = default;

// Names and values are two parallel lists: the value of a macro sits at the same index as its
// name.
String TkvMacros::GetName(int index) const {
    return FNames->Strings(index);
}

String TkvMacros::GetValue(int index) const {
    return FValues->Strings(index);
}

// Looks the name up without regard to case through IndexOfName, then reads the value list at that
// index.
String TkvMacros::GetValue(const String& name) const {
    return FValues->Strings(IndexOfName(name));
}

// An existing name, in any case, gets its value replaced and keeps its first spelling; a new name
// is appended to both lists together, so their indexes stay aligned.
void TkvMacros::SetValue(const String& name, const String& value) {
    const int index = IndexOfName(name);
    if (index >= 0) {
        FValues->SetStrings(index, value);
        return;
    }
    FNames->Add(name);
    FValues->Add(value);
}

int TkvMacros::GetCount() const {
    return FNames->Count();
}

// Both lists are emptied together to keep names and values paired by index.
void TkvMacros::Clear() {
    FNames->Clear();
    FValues->Clear();
}

// A linear scan where the first case-insensitive match wins; -1 means the name is absent.
int TkvMacros::IndexOfName(const String& name) const {
    for (int i = 0; i < FNames->Count(); ++i)
        if (SameText(FNames->Strings(i), name)) return i;
    return -1;
}

// ---------------------------------------------------------------- Margins
void TkvPageMargins::Assign(const TPersistent* source) {
    // Any other kind of source goes to the base TPersistent::Assign.
    auto* margins = dynamic_cast<const TkvPageMargins*>(source);
    if (margins == nullptr) {
        TPersistent::Assign(source);
        return;
    }
    // The four setters each call Changed; inside the bracket this gives one OnChange at the end
    // instead of up to four.
    TUpdateBracket bracket(*this);
    SetLeft(margins->Left());
    SetRight(margins->Right());
    SetTop(margins->Top());
    SetBottom(margins->Bottom());
}

void TkvPageMargins::BeginUpdate() {
    ++FUpdateCount;
}

// Changed after the decrement notifies only when this call closed the outermost bracket.
void TkvPageMargins::EndUpdate() {
    --FUpdateCount;
    Changed();
}

// The single gate for notification: nothing is reported while any update bracket is open.
void TkvPageMargins::Changed() {
    if (FUpdateCount == 0 && OnChange) OnChange(this);
}

// at() throws std::out_of_range for an index outside FMargins.
Integer TkvPageMargins::GetMargins(int index) const {
    return FMargins.at(static_cast<size_t>(index));
}

// Setting the value a margin already has returns without a notification.
void TkvPageMargins::SetMargins(int index, Integer value) {
    Integer& margin = FMargins.at(static_cast<size_t>(index));
    if (margin == value) return;
    margin = value;
    Changed();
}

// ---------------------------------------------------------------- Colontitle
TkvColontitle::TkvColontitle() : FFont(std::make_unique<TFont>()), FText(std::make_unique<TStringList>()) {
    // Every change the font reports goes through FontChanged, which marks the font as explicitly
    // assigned. Changes made through SetFont or directly on Font() both count.
    FFont->OnChange = [this](TObject* sender) { FontChanged(sender); };
}

// The lambda captures this; clearing it before the font member is destroyed keeps a late
// notification from reaching a half-destroyed colontitle.
TkvColontitle::~TkvColontitle() {
    FFont->OnChange = nullptr;
}

void TkvColontitle::Assign(const TPersistent* source) {
    auto* colontitle = dynamic_cast<const TkvColontitle*>(source);
    if (colontitle == nullptr) {
        TPersistent::Assign(source);
        return;
    }
    TUpdateBracket bracket(*this);
    // Margin and text are always copied. Visibility and font are copied only when the source
    // assigned them.
    SetMargin(colontitle->Margin());
    // What the source never set explicitly leaves the target's own choice alone.
    if (colontitle->FAssignedValues.Contains(TkvColontitleValue::cvVisible))
        SetVisible(colontitle->GetVisible());
    if (colontitle->FAssignedValues.Contains(TkvColontitleValue::cvFont)) SetFont(colontitle->Font());
    SetText(colontitle->Text());
}

void TkvColontitle::BeginUpdate() {
    ++FUpdateCount;
}

void TkvColontitle::EndUpdate() {
    --FUpdateCount;
    Changed();
}

void TkvColontitle::Changed() {
    if (FUpdateCount == 0 && OnChange) OnChange(this);
}

void TkvColontitle::SetMargin(Integer value) {
    if (value == FMargin) return;
    FMargin = value;
    Changed();
}

// The font's own Assign does the copying; it is the font's change notification, arriving in
// FontChanged, that marks the font as assigned.
void TkvColontitle::SetFont(const TFont* value) {
    FFont->Assign(value);
}

// cvFont is only ever included here, never removed, so once the font has changed it stays stored.
void TkvColontitle::FontChanged(TObject*) {
    FAssignedValues.Include(TkvColontitleValue::cvFont);
    Changed();
}

// This notifies even when the new text equals the old one.
void TkvColontitle::SetText(const TStrings* value) {
    FText->Assign(value);
    Changed();
}

// Without an explicit choice, a colontitle shows exactly when it has text; an empty text means
// hidden.
bool TkvColontitle::DefaultVisible() const {
    return FText->Count() > 0;
}

bool TkvColontitle::GetVisible() const {
    return FAssignedValues.Contains(TkvColontitleValue::cvVisible) ? FVisible : DefaultVisible();
}

// Compared with the effective visibility. If the value equals the default and nothing was assigned
// yet, it returns early and stays unassigned, so it keeps following the text. For example, with
// two lines of text SetVisible(true) does nothing, and clearing the text later hides the
// colontitle.
void TkvColontitle::SetVisible(bool value) {
    if (value == GetVisible()) return;
    FVisible = value;
    FAssignedValues.Include(TkvColontitleValue::cvVisible);
    Changed();
}

// An explicit value equal to the text's default is not written. A form read back then follows the
// text again.
bool TkvColontitle::IsVisibleStored() const {
    return FAssignedValues.Contains(TkvColontitleValue::cvVisible) && FVisible != DefaultVisible();
}

bool TkvColontitle::IsFontStored() const {
    return FAssignedValues.Contains(TkvColontitleValue::cvFont);
}

// ---------------------------------------------------------------- Page
TkvPage::TkvPage()
    : FMargins(std::make_unique<TkvPageMargins>()), FHeader(std::make_unique<TkvColontitle>()),
      FFooter(std::make_unique<TkvColontitle>()) {
    // The three parts report to the page, and the page re-reports through its own Changed. While a
    // page bracket is open, their notifications are held back too.
    FMargins->OnChange = [this](TObject* sender) { PropertyChanged(sender); };
    FHeader->OnChange = [this](TObject* sender) { PropertyChanged(sender); };
    FFooter->OnChange = [this](TObject* sender) { PropertyChanged(sender); };
}

// These handlers capture this, so they are detached before the owned parts are destroyed after
// this body.
TkvPage::~TkvPage() {
    FMargins->OnChange = nullptr;
    FHeader->OnChange = nullptr;
    FFooter->OnChange = nullptr;
}

void TkvPage::Assign(const TPersistent* source) {
    auto* page = dynamic_cast<const TkvPage*>(source);
    if (page == nullptr) {
        TPersistent::Assign(source);
        return;
    }
    // The bracket turns the setters' notifications and the parts' own notifications, forwarded
    // through PropertyChanged, into a single page OnChange.
    TUpdateBracket bracket(*this);
    // The paper index is set without a notification of its own; only the bracket's closing Changed
    // reports it.
    FPaperIndex = page->PaperIndex();
    SetOrientation(page->GetOrientation());
    SetHeight(page->GetHeight());
    SetWidth(page->GetWidth());
    // Each part's Assign runs its own bracket. Its one resulting OnChange reaches the page while
    // the page bracket is still open, so it is swallowed.
    FMargins->Assign(page->Margins());
    FHeader->Assign(page->Header());
    FFooter->Assign(page->Footer());
}

void TkvPage::BeginUpdate() {
    ++FUpdateCount;
}

void TkvPage::EndUpdate() {
    --FUpdateCount;
    Changed();
}

void TkvPage::Changed() {
    if (FUpdateCount == 0 && OnChange) OnChange(this);
}

void TkvPage::PropertyChanged(TObject*) {
    Changed();
}

void TkvPage::SetWidth(Integer value) {
    if (value == FWidth) return;
    FWidth = value;
    Changed();
}

void TkvPage::SetHeight(Integer value) {
    if (value == FHeight) return;
    FHeight = value;
    Changed();
}

void TkvPage::SetOrientation(TPrinterOrientation value) {
    if (value == FOrientation) return;
    FOrientation = value;
    Changed();
}

// The name comes from PrinterInfo for the stored paper index.
String TkvPage::GetPaperName() const {
    return PrinterInfo()->GetPaperName(FPaperIndex);
}

// ---------------------------------------------------------------- Forms
namespace {

// Runs during static initialization of this translation unit. The lambda returns true only so it
// can initialize a constant.
const bool registered = [] {
    RegisterProperties<TkvPageMargins, TPersistent>([](TPropertyList<TkvPageMargins>& p) {
        p.IntegerProp("Left", &TkvPageMargins::Left, &TkvPageMargins::SetLeft).Default(0);
        p.IntegerProp("Top", &TkvPageMargins::Top, &TkvPageMargins::SetTop).Default(0);
        p.IntegerProp("Right", &TkvPageMargins::Right, &TkvPageMargins::SetRight).Default(0);
        p.IntegerProp("Bottom", &TkvPageMargins::Bottom, &TkvPageMargins::SetBottom).Default(0);
    });
    RegisterProperties<TkvColontitle, TPersistent>([](TPropertyList<TkvColontitle>& p) {
        p.IntegerProp("Margin", &TkvColontitle::Margin, &TkvColontitle::SetMargin).Default(0);
        // The font is written only once it has been changed or assigned (IsFontStored).
        p.ObjectProp("Font", &TkvColontitle::Font).Stored(&TkvColontitle::IsFontStored);
        p.ObjectProp("Text", &TkvColontitle::Text);
        // After Text, so that reading a form compares it with the visibility the text gives.
        p.BooleanProp("Visible", &TkvColontitle::GetVisible, &TkvColontitle::SetVisible)
            .NoDefault()
            .Stored(&TkvColontitle::IsVisibleStored);
    });
    RegisterProperties<TkvPage, TPersistent>([](TPropertyList<TkvPage>& p) {
        p.IntegerProp("Width", &TkvPage::GetWidth, &TkvPage::SetWidth).Default(0);
        p.IntegerProp("Height", &TkvPage::GetHeight, &TkvPage::SetHeight).Default(0);
        // The listed names stand for the enumeration's values in order.
        p.EnumProp("Orientation", &TkvPage::GetOrientation, &TkvPage::SetOrientation,
                   {"poPortrait", "poLandscape"})
            .Default(TPrinterOrientation::poPortrait)
            .Stored(&TkvPage::IsOrientationStored);
        // Margins, header and footer are written as nested objects, using the properties
        // registered above for their classes.
        p.ObjectProp("Margins", &TkvPage::Margins);
        p.ObjectProp("Header", &TkvPage::Header);
        p.ObjectProp("Footer", &TkvPage::Footer);
    });
    return true;
}();

} // namespace

} // namespace kv
