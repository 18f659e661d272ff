// The spreadsheet object model (application, workbooks, sheet, ranges, fonts, fills, borders,
// page setup) over a Calc document. The model stays here; the helper only knows a dozen verbs on
// a document, a rectangle of cells and a Calc property, so every translation between the two
// (colour byte order, weights, alignments, points) is made on this side.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QPageSize>
#include <QSizeF>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "platform/automation/CalcApplication.h"
#include "platform/automation/CalcSession.h"

namespace plat {
namespace {

using calc::TCalcSession;
using calc::TFrameWriter;
using TSession = std::shared_ptr<TCalcSession>;

// Cells rejects any row or column past these limits, so every rectangle it makes lies on the
// sheet.
constexpr Integer kMaxRow = 1048576;
constexpr Integer kMaxCol = 16384;

// Cells of one sheet, 1-based and inclusive.
struct TCellRect {
    Integer Top, Left, Bottom, Right;
    // The bounds are inclusive: Top 3 and Bottom 5 give 3 rows.
    Integer Rows() const { return Bottom - Top + 1; }
    Integer Cols() const { return Right - Left + 1; }
};

// The model's colours are 0x00BBGGRR, Calc's 0x00RRGGBB.
Integer SwapRB(Integer c) {
    // Example: 0x123456 becomes 0x563412. The swap is its own inverse, so the same function
    // converts in both directions.
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// Every object of this model reaches its caller wrapped this way.
Variant Make(std::shared_ptr<TDispatchObject> o) {
    return Variant::FromDispatch(std::move(o));
}

class TCalcObject : public TDispatchObject {
public:
    explicit TCalcObject(TSession s) : S(std::move(s)) {}
    // This name is the source reported in the exceptions these objects raise, as ReadOnly shows.
    String ServerName() const override { return "Excel.Application"; }

    // A property read and a method call are one thing to a late-bound caller (Workbooks.Add
    // and Workbooks.Add() alike), so both come to Get.
    Variant GetProperty(const String& name, const TOleArgs& args) final {
        S->CheckRunning();
        return Get(name, args);
    }
    Variant Invoke(const String& name, const TOleArgs& args) final {
        S->CheckRunning();
        return Get(name, args);
    }
    void PutProperty(const String& name, const TOleArgs& args, const Variant& value) final {
        S->CheckRunning();
        Put(name, args, value);
    }

protected:
    virtual Variant Get(const String& name, const TOleArgs& args) = 0;
    // Objects that do not override Put reject every assignment as an unknown member.
    virtual void Put(const String& name, const TOleArgs& args, const Variant& value) { UnknownMember(name); }
    // For members that exist but only read; the error code is the same one used for an unknown
    // member.
    [[noreturn]] void ReadOnly(const String& name) const {
        throw EOleException("\"" + name + "\" cannot be assigned", DISP_E_MEMBERNOTFOUND, ServerName());
    }
    static bool Is(const String& name, const char* member) { return SameMemberName(name, member); }
    TSession S;
};

// Something on a rectangle of cells of one document.
class TCellsObject : public TCalcObject {
public:
    // Doc is the helper's number for the document. The rectangle is held by value, so each object
    // keeps the cells it was made for.
    TCellsObject(TSession s, Integer doc, TCellRect r) : TCalcObject(std::move(s)), Doc(doc), R(r) {}

protected:
    // A request on the rectangle: verb, document, rectangle, then the caller's values.
    TFrameWriter Frame(std::string_view verb) const {
        // The helper reads the fields in this order, so every request on cells starts with the
        // verb, the document and Top, Left, Bottom, Right, and anything specific to the request
        // follows.
        TFrameWriter f;
        f.Str(verb);
        f.Int(Doc);
        f.Int(R.Top);
        f.Int(R.Left);
        f.Int(R.Bottom);
        f.Int(R.Right);
        return f;
    }
    void SetProp(const char* prop, const Variant& value) const {
        TFrameWriter f = Frame("setp");
        // The Calc property name follows the rectangle, then the value.
        f.Str(prop);
        f.Value(value);
        S->Request(f);
    }
    // Null when the cells differ, as a mixed range reads in the model.
    Variant GetProp(const char* prop) const {
        TFrameWriter f = Frame("getp");
        f.Str(prop);
        Variant v = S->Request(f);
        return v.IsEmpty() ? Null() : v;
    }
    Integer Doc;
    TCellRect R;
};

// ---------------------------------------------------------------- Font and interior
class TCalcFont : public TCellsObject {
public:
    using TCellsObject::TCellsObject;

protected:
    Variant Get(const String& name, const TOleArgs& args) override {
        // Font members take no index arguments.
        ExpectArgs(name, args, 0, 0);
        if (Is(name, "Name")) return GetProp("CharFontName");
        if (Is(name, "Size")) return GetProp("CharHeight");
        if (Is(name, "Bold")) {
            const Variant w = GetProp("CharWeight");
            // Calc weights above 100 read as bold. Put writes 150 for bold and 100 for normal, so
            // a written value reads back unchanged.
            return w.IsNull() ? w : Variant(w.AsDouble() > 100.0);
        }
        if (Is(name, "Italic")) return GetProp("CharPosture");
        if (Is(name, "Underline")) {
            const Variant u = GetProp("CharUnderline");
            if (u.IsNull()) return u;
            const Integer k = u.AsInteger();
            // Calc 0 reads as none (-4142) and 2 as double (-4119); 1 and every other Calc style
            // read as single (2).
            return Variant(k == 0 ? -4142 : k == 2 ? -4119 : 2);
        }
        if (Is(name, "Color")) {
            const Variant c = GetProp("CharColor");
            if (c.IsNull()) return c;
            // Automatic text colour is black.
            return Variant(c.AsInteger() < 0 ? 0 : SwapRB(c.AsInteger()));
        }
        UnknownMember(name);
    }
    void Put(const String& name, const TOleArgs& args, const Variant& value) override {
        ExpectArgs(name, args, 0, 0);
        if (Is(name, "Name")) {
            const String n = ArgString(name, value);
            // An empty font name is refused before any request is sent.
            if (n.empty()) BadArguments(name, "a font name is required");
            return SetProp("CharFontName", n);
        }
        if (Is(name, "Size")) {
            const Double size = ArgDouble(name, value);
            // Written as a negated range test, so a NaN size fails too.
            if (!(size >= 1 && size <= 409)) BadArguments(name, "a size from 1 to 409 points is required");
            return SetProp("CharHeight", size);
        }
        if (Is(name, "Bold")) return SetProp("CharWeight", ArgBoolean(name, value) ? 150.0 : 100.0);
        if (Is(name, "Italic")) return SetProp("CharPosture", ArgBoolean(name, value));
        if (Is(name, "Underline")) return SetProp("CharUnderline", Underline(name, value));
        // The colour is checked in model order and then swapped: model red 0x0000FF is sent as
        // 0xFF0000.
        if (Is(name, "Color")) return SetProp("CharColor", SwapRB(Color(name, value)));
        UnknownMember(name);
    }

public:
    // A Boolean, or the model's underline styles: none -4142, single 2, double -4119, single
    // accounting 4, double accounting 5. Calc's: none 0, single 1, double 2.
    Integer Underline(const String& name, const Variant& v) const {
        // True becomes a single underline and False none. 0 is also accepted for none, and the
        // accounting styles 4 and 5 become single and double.
        if (v.Type() == varBoolean) return v.AsBoolean() ? 1 : 0;
        switch (ArgInteger(name, v)) {
        case -4142:
        case 0:
            return 0;
        case 2:
        case 4:
            return 1;
        case -4119:
        case 5:
            return 2;
        default:
            BadArguments(name, "not an underline style");
        }
    }
    Integer Color(const String& name, const Variant& v) const {
        const Double d = ArgDouble(name, v);
        // Rejects negatives, values above 0xFFFFFF, fractions and NaN.
        if (!(d >= 0 && d <= 0xFFFFFF) || d != std::floor(d))
            BadArguments(name, "a colour from 0 to 0xFFFFFF is required");
        return static_cast<Integer>(d);
    }
};

class TCalcInterior : public TCellsObject {
public:
    using TCellsObject::TCellsObject;

protected:
    Variant Get(const String& name, const TOleArgs& args) override {
        ExpectArgs(name, args, 0, 0);
        if (Is(name, "Color")) {
            const Variant c = GetProp("CellBackColor");
            if (c.IsNull()) return c;
            // An unfilled cell reads as white.
            return Variant(c.AsInteger() < 0 ? 0xFFFFFF : SwapRB(c.AsInteger()));
        }
        UnknownMember(name);
    }
    void Put(const String& name, const TOleArgs& args, const Variant& value) override {
        ExpectArgs(name, args, 0, 0);
        if (Is(name, "Color"))
            return SetProp("CellBackColor", SwapRB(TCalcFont(S, Doc, R).Color(name, value)));
        UnknownMember(name);
    }
};

// ---------------------------------------------------------------- Borders
// Border weights: hairline 1, thin 2, medium -4138, thick 4; line widths in 1/100 mm.
Integer WidthOfWeight(Integer weight) {
    // Any other weight gives -1, which every caller turns into an argument error.
    switch (weight) {
    case 1:
        return 2;
    case 2:
        return 28;
    case -4138:
        return 62;
    case 4:
        return 106;
    default:
        return -1;
    }
}

Integer WeightOfWidth(Integer width) {
    // The thresholds lie between the written widths 2, 28, 62 and 106, so each width WidthOfWeight
    // writes reads back as its own weight. Any width up to 5, 0 included, reads as hairline.
    if (width <= 5) return 1;
    if (width <= 45) return 2;
    if (width <= 84) return -4138;
    return 4;
}

constexpr Integer xlLineStyleNone = -4142;
constexpr Integer xlContinuous = 1;

class TCalcBorder : public TCellsObject {
public:
    // edge is one of the four names TCalcBorders::Item picks from its static table. Only the
    // pointer is kept, so it has to stay valid for the object's life.
    TCalcBorder(TSession s, Integer doc, TCellRect r, const char* edge)
        : TCellsObject(std::move(s), doc, r), FEdge(edge) {}

protected:
    // The edge's current line width in 1/100 mm, read with getedge; 0 means the edge has no line.
    Integer Width() const {
        TFrameWriter f = Frame("getedge");
        f.Str(FEdge);
        return S->Request(f).AsInteger();
    }
    void SetWidth(Integer width) const {
        TFrameWriter f = Frame("edge");
        f.Str(FEdge);
        f.Int(width);
        S->Request(f);
    }
    Variant Get(const String& name, const TOleArgs& args) override {
        ExpectArgs(name, args, 0, 0);
        // LineStyle is derived from the width alone: any width above 0 is continuous, 0 is none.
        if (Is(name, "LineStyle")) return Variant(Width() > 0 ? xlContinuous : xlLineStyleNone);
        if (Is(name, "Weight")) return Variant(WeightOfWidth(Width()));
        UnknownMember(name);
    }
    void Put(const String& name, const TOleArgs& args, const Variant& value) override {
        ExpectArgs(name, args, 0, 0);
        if (Is(name, "LineStyle")) {
            const Integer style = ArgInteger(name, value);
            // Style none removes the line by setting its width to 0.
            if (style == xlLineStyleNone) return SetWidth(0);
            if (style != xlContinuous) BadArguments(name, "only continuous (1) and none (-4142) are drawn");
            // A drawn edge keeps its weight; one that had none becomes thin.
            const Integer width = Width();
            // Example: an edge of width 62 stays 62, while an edge of width 0 becomes 28, which is
            // thin.
            return SetWidth(width > 0 ? width : WidthOfWeight(2));
        }
        if (Is(name, "Weight")) {
            const Integer width = WidthOfWeight(ArgInteger(name, value));
            if (width < 0) BadArguments(name, "not a border weight");
            return SetWidth(width);
        }
        UnknownMember(name);
    }

private:
    const char* FEdge;
};

class TCalcBorders : public TCellsObject {
public:
    using TCellsObject::TCellsObject;

    // The edges by index: left 7, top 8, bottom 9, right 10.
    Variant Item(const String& name, const Variant& index) const {
        static const char* const edges[] = {"left", "top", "bottom", "right"};
        const Integer i = ArgInteger(name, index);
        // i - 7 indexes the table, so the range check has to come first.
        if (i < 7 || i > 10) BadArguments(name, "border index " + IntToStr(i) + " is not an edge (7 to 10)");
        return Make(std::make_shared<TCalcBorder>(S, Doc, R, edges[i - 7]));
    }

protected:
    Variant Get(const String& name, const TOleArgs& args) override {
        if (Is(name, "Item")) {
            ExpectArgs(name, args, 1, 1);
            return Item(name, args[0]);
        }
        ExpectArgs(name, args, 0, 0);
        // The collection's weight is read from the left edge only.
        if (Is(name, "Weight")) {
            TFrameWriter f = Frame("getedge");
            f.Str("left");
            return Variant(WeightOfWidth(S->Request(f).AsInteger()));
        }
        UnknownMember(name);
    }
    void Put(const String& name, const TOleArgs& args, const Variant& value) override {
        ExpectArgs(name, args, 0, 0);
        if (Is(name, "Weight")) {
            // Every edge of every cell, inner ones included.
            const Integer width = WidthOfWeight(ArgInteger(name, value));
            if (width < 0) BadArguments(name, "not a border weight");
            // One "borders" request carries the width for the whole rectangle.
            TFrameWriter f = Frame("borders");
            f.Int(width);
            S->Request(f);
            return;
        }
        UnknownMember(name);
    }
};

// ---------------------------------------------------------------- Range
class TCalcRange : public TCellsObject {
public:
    using TCellsObject::TCellsObject;
    // These let TCalcSheet::RectOf take a range passed back in as an argument.
    const TCellRect& Rect() const { return R; }
    Integer Document() const { return Doc; }

protected:
    Variant Get(const String& name, const TOleArgs& args) override {
        if (Is(name, "Borders")) {
            ExpectArgs(name, args, 0, 1);
            auto borders = std::make_shared<TCalcBorders>(S, Doc, R);
            // Borders(9) returns that edge directly, and Borders without an index returns the
            // collection.
            return args.empty() ? Make(borders) : borders->Item(name, args[0]);
        }
        ExpectArgs(name, args, 0, 0);
        if (Is(name, "Font")) return Make(std::make_shared<TCalcFont>(S, Doc, R));
        if (Is(name, "Interior")) return Make(std::make_shared<TCalcInterior>(S, Doc, R));
        // Merge is a method: one merge request on the rectangle, returning an empty value.
        if (Is(name, "Merge")) {
            TFrameWriter f = Frame("merge");
            S->Request(f);
            return Variant();
        }
        if (Is(name, "Value")) return GetValue();
        if (Is(name, "HorizontalAlignment")) {
            const Variant j = GetProp("HoriJustify");
            if (j.IsNull()) return j;
            const String k = j.AsString();
            // Example: "CENTER" reads as -4108. STANDARD and any name not listed read as general
            // (1).
            return Variant(k == "LEFT"     ? -4131
                           : k == "CENTER" ? -4108
                           : k == "RIGHT"  ? -4152
                           : k == "BLOCK"  ? -4130
                           : k == "REPEAT" ? 5
                                           : 1);
        }
        if (Is(name, "NumberFormat")) {
            TFrameWriter f = Frame("getnumfmt");
            Variant v = S->Request(f);
            // An empty reply reads as Null, the same way as a mixed range.
            return v.IsEmpty() ? Null() : v;
        }
        UnknownMember(name);
    }

    void Put(const String& name, const TOleArgs& args, const Variant& value) override {
        ExpectArgs(name, args, 0, 0);
        if (Is(name, "Value")) return PutValue(name, value);
        if (Is(name, "HorizontalAlignment")) {
            const char* j = nullptr;
            switch (ArgInteger(name, value)) {
            case 1:
                j = "STANDARD";
                break;
            case -4131:
                j = "LEFT";
                break;
            case -4108:
            case 7: // centred across the selection: centred in its own cell here
                j = "CENTER";
                break;
            case -4152:
                j = "RIGHT";
                break;
            case -4130:
                j = "BLOCK";
                break;
            case 5:
                j = "REPEAT";
                break;
            default:
                BadArguments(name, "not a horizontal alignment");
            }
            return SetProp("HoriJustify", String(j));
        }
        if (Is(name, "NumberFormat")) {
            TFrameWriter f = Frame("numfmt");
            f.Str(ArgString(name, value));
            S->Request(f);
            return;
        }
        // These members exist but hold objects, so an assignment is reported as read-only rather
        // than unknown.
        if (Is(name, "Font") || Is(name, "Interior") || Is(name, "Borders")) ReadOnly(name);
        UnknownMember(name);
    }

private:
    Variant GetValue() const {
        TFrameWriter f = Frame("get");
        const Variant a = S->Request(f);
        // A single cell may come back as a 1 x 1 array; it is unwrapped so a one-cell Value reads
        // as a plain value.
        if (R.Rows() == 1 && R.Cols() == 1) return a.IsArray() ? a.GetElement({1, 1}) : a;
        return a;
    }

    // One setDataArray for the whole range; texts are never parsed.
    void PutValue(const String& name, const Variant& value) const {
        TFrameWriter f = Frame("put");
        const Cardinal rows = Cardinal(R.Rows()), cols = Cardinal(R.Cols());
        if (!value.IsArray()) {
            // A single value is repeated into every cell. The cell count is taken as a Double so
            // the product cannot overflow before it is compared; the cap also keeps rows * cols in
            // range for the loop below.
            if (Double(rows) * cols > 16'777'216) BadArguments(name, "the range is too large for one value");
            f.ArrayHeader(rows, cols);
            for (Cardinal i = 0; i < rows * cols; ++i)
                f.CellValue(value);
            S->Request(f);
            return;
        }
        const Integer dims = VarArrayDimCount(value);
        // A one-dimensional array is taken only for a one-row range. For a taller range it falls
        // through to the two-dimensional requirement and is refused.
        if (dims == 1 && rows == 1) {
            // A one-dimensional array fills a row.
            const Integer lo = VarArrayLowBound(value, 1), n = VarArrayHighBound(value, 1) - lo + 1;
            // The length must equal the column count whatever the lower bound: A1:C1 needs exactly
            // 3 elements.
            if (n != Integer(cols)) SizeMismatch(name, 1, n);
            f.ArrayHeader(1, cols);
            for (Integer c = 0; c < n; ++c)
                f.CellValue(value.GetElement({lo + c}));
            S->Request(f);
            return;
        }
        if (dims != 2) BadArguments(name, "a two-dimensional array is required");
        const Integer lo1 = VarArrayLowBound(value, 1), lo2 = VarArrayLowBound(value, 2);
        // The bounds may start at any index, so elements are read at offsets from lo1 and lo2, row
        // by row.
        const Integer n1 = VarArrayHighBound(value, 1) - lo1 + 1, n2 = VarArrayHighBound(value, 2) - lo2 + 1;
        if (n1 != Integer(rows) || n2 != Integer(cols)) SizeMismatch(name, n1, n2);
        // Mostly numbers: a tag and 8 bytes each.
        f.Reserve(size_t(rows) * cols * 9);
        f.ArrayHeader(rows, cols);
        for (Integer r = 0; r < n1; ++r)
            for (Integer c = 0; c < n2; ++c)
                f.CellValue(value.GetElement({lo1 + r, lo2 + c}));
        S->Request(f);
    }

    // Example: "an array of 2 x 3 for a range of 3 x 3 cells".
    [[noreturn]] void SizeMismatch(const String& name, Integer rows, Integer cols) const {
        BadArguments(name, "an array of " + IntToStr(rows) + " x " + IntToStr(cols) + " for a range of " +
                               IntToStr(R.Rows()) + " x " + IntToStr(R.Cols()) + " cells");
    }
};

// ---------------------------------------------------------------- Page setup
class TCalcPageSetup : public TCalcObject {
public:
    TCalcPageSetup(TSession s, Integer doc) : TCalcObject(std::move(s)), FDoc(doc) {}

protected:
    static bool IsMargin(const String& name) {
        for (const char* m :
             {"LeftMargin", "RightMargin", "TopMargin", "BottomMargin", "HeaderMargin", "FooterMargin"})
            if (Is(name, m)) return true;
        return false;
    }
    // Returns the listed spelling rather than the caller's, so the name sent to the helper is
    // always one of these eight; nullptr for any other name.
    static const char* Canonical(const String& name) {
        for (const char* m : {"LeftMargin", "RightMargin", "TopMargin", "BottomMargin", "HeaderMargin",
                              "FooterMargin", "CenterHeader", "CenterFooter"})
            if (Is(name, m)) return m;
        return nullptr;
    }
    // Page properties go through Call with the document and the property name, not through a cell
    // frame.
    Variant Page(const char* prop) const { return S->Call("getpage", {FDoc, String(prop)}); }
    void SetPage(const char* prop, const std::vector<Variant>& values) const {
        std::vector<Variant> args{FDoc, String(prop)};
        args.insert(args.end(), values.begin(), values.end());
        S->Call("page", args);
    }

    Variant Get(const String& name, const TOleArgs& args) override {
        ExpectArgs(name, args, 0, 0);
        // Margins are points here and 1/100 mm in Calc.
        if (IsMargin(name)) return Variant(Page(Canonical(name)).AsDouble() * 72.0 / 2540.0);
        if (Is(name, "CenterHeader") || Is(name, "CenterFooter")) return Page(Canonical(name));
        // Landscape reads as 2, portrait as 1.
        if (Is(name, "Orientation")) return Variant(Page("Landscape").AsBoolean() ? 2 : 1);
        if (Is(name, "PaperSize")) {
            const Variant size = Page("Size");
            // The size arrives in 1/100 mm. The shorter side is passed first, so a landscape page
            // matches its portrait size: 29700 x 21000 matches A4 at 210 x 297 mm.
            const double a = size.GetElement({1, 1}).AsDouble() / 100.0,
                         b = size.GetElement({1, 2}).AsDouble() / 100.0;
            const QPageSize::PageSizeId id = QPageSize::id(QSizeF(std::min(a, b), std::max(a, b)),
                                                           QPageSize::Millimeter, QPageSize::FuzzyMatch);
            // Sizes Qt cannot match read as 256, the user-defined size.
            return Variant(id == QPageSize::Custom ? 256 : QPageSize::windowsId(id));
        }
        UnknownMember(name);
    }

    void Put(const String& name, const TOleArgs& args, const Variant& value) override {
        ExpectArgs(name, args, 0, 0);
        if (IsMargin(name)) {
            const Double points = ArgDouble(name, value);
            // Rejects negatives, NaN and anything from 1e6 points up.
            if (!(points >= 0 && points < 1e6))
                BadArguments(name, "a margin of 0 points or more is required");
            // Example: 72 points is written as 2540 hundredths of a millimetre.
            return SetPage(Canonical(name), {Integer(std::lround(points * 2540.0 / 72.0))});
        }
        if (Is(name, "CenterHeader") || Is(name, "CenterFooter"))
            return SetPage(Canonical(name), {ArgString(name, value)});
        if (Is(name, "Orientation")) {
            const Integer o = ArgInteger(name, value);
            if (o != 1 && o != 2) BadArguments(name, "portrait (1) or landscape (2) is required");
            return SetPage("Landscape", {o == 2});
        }
        if (Is(name, "PaperSize")) {
            const Integer windowsId = ArgInteger(name, value);
            const QPageSize::PageSizeId id = QPageSize::id(windowsId);
            // A user-defined size (256) and the sizes Qt does not know leave the paper as it is.
            if (windowsId == 256 || id == QPageSize::Custom) return;
            const QSizeF mm = QPageSize(id).size(QPageSize::Millimeter);
            // Example: A4 is written as 21000 x 29700.
            return SetPage("Size",
                           {Integer(std::lround(mm.width() * 100)), Integer(std::lround(mm.height() * 100))});
        }
        UnknownMember(name);
    }

private:
    Integer FDoc;
};

// ---------------------------------------------------------------- Sheet, workbook, application
class TCalcSheet : public TCalcObject {
public:
    TCalcSheet(TSession s, Integer doc) : TCalcObject(std::move(s)), FDoc(doc) {}

protected:
    TCellRect RectOf(const String& name, const Variant& v) const {
        // Only a TCalcRange of this same document is accepted; a range of another workbook, or any
        // other value, is refused.
        if (v.Type() == varDispatch)
            if (auto* r = dynamic_cast<TCalcRange*>(v.AsObject().get()))
                if (r->Document() == FDoc) return r->Rect();
        BadArguments(name, "a cell or range of this sheet is required");
    }
    Variant Get(const String& name, const TOleArgs& args) override {
        if (Is(name, "Cells")) {
            ExpectArgs(name, args, 2, 2);
            const Integer row = ArgInteger(name, args[0]), col = ArgInteger(name, args[1]);
            if (row < 1 || row > kMaxRow || col < 1 || col > kMaxCol)
                BadArguments(name,
                             "the cell (" + IntToStr(row) + ", " + IntToStr(col) + ") is outside the sheet");
            // Cells(row, col) is a one-cell rectangle; rows come first, as Top.
            return Make(std::make_shared<TCalcRange>(S, FDoc, TCellRect{row, col, row, col}));
        }
        if (Is(name, "Range")) {
            ExpectArgs(name, args, 1, 2);
            TCellRect r = RectOf(name, args[0]);
            if (args.size() == 2) {
                const TCellRect b = RectOf(name, args[1]);
                // Two arguments give the smallest rectangle covering both. Example: Range(Cells(5,
                // 2), Cells(1, 4)) spans rows 1 to 5 and columns 2 to 4.
                r = {std::min(r.Top, b.Top), std::min(r.Left, b.Left), std::max(r.Bottom, b.Bottom),
                     std::max(r.Right, b.Right)};
            }
            return Make(std::make_shared<TCalcRange>(S, FDoc, r));
        }
        ExpectArgs(name, args, 0, 0);
        if (Is(name, "PageSetup")) return Make(std::make_shared<TCalcPageSetup>(S, FDoc));
        UnknownMember(name);
    }

private:
    Integer FDoc;
};

class TCalcWorkbook : public TCalcObject {
public:
    TCalcWorkbook(TSession s, Integer doc) : TCalcObject(std::move(s)), FDoc(doc) {}

protected:
    Variant Get(const String& name, const TOleArgs& args) override {
        // SaveAs is reached as a method through Get. With no Put override, any assignment to a
        // workbook is refused by the default Put.
        if (Is(name, "SaveAs")) {
            ExpectArgs(name, args, 1, 1);
            SaveAs(ArgString(name, args[0]));
            return Variant();
        }
        UnknownMember(name);
    }

    // Saved into a new file beside the target, which replaces the target only once complete.
    void SaveAs(const String& fileName) const {
        namespace fs = std::filesystem;
        if (fileName.empty()) BadArguments("SaveAs", "a file name is required");
        std::error_code ec;
        const fs::path target = fs::absolute(fs::path(fileName), ec);
        if (ec) ServerFailure("Cannot save the workbook as " + fileName + ": " + ec.message());
        // The extension is lowercased first, so ".XLS" also picks the binary filter; any extension
        // other than .xls or .ods is saved as Office Open XML.
        String ext = LowerCase(target.extension().string());
        const char* filter = ext == ".xls" ? "MS Excel 97" : ext == ".ods" ? "calc8" : "Calc Office Open XML";
        // A hidden name in the target's own directory: "/d/report.xlsx" gives
        // "/d/.report.xlsx.XXXXXX", and mkstemp replaces the X's. Staying in that directory keeps
        // the final rename on the same file system.
        String temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
        const int fd = mkstemp(temp.data());
        if (fd < 0)
            ServerFailure("Cannot save the workbook as " + target.string() + ": " + std::strerror(errno));
        // mkstemp makes the file private; the saved workbook gets the usual permissions (or
        // those of the file it replaces).
        struct stat st {};
        mode_t mode;
        if (stat(target.c_str(), &st) == 0) {
            mode = st.st_mode & 07777;
        } else {
            // umask can only be read by setting it, so it is set to 0 and then restored at once.
            // Example: a umask of 022 gives 0644.
            const mode_t mask = umask(0);
            umask(mask);
            mode = 0666 & ~mask;
        }
        fchmod(fd, mode);
        // The descriptor is closed here and the helper writes the file by name.
        close(fd);
        try {
            S->Call("save", {FDoc, temp, String(filter)});
        } catch (...) {
            // A failed save removes the temporary file and passes the error on unchanged.
            unlink(temp.c_str());
            throw;
        }
        // rename replaces the target in one step, so readers see either the old file or the
        // complete new one.
        if (rename(temp.c_str(), target.c_str()) != 0) {
            // The error text is taken before unlink, which can change errno.
            const String why = std::strerror(errno);
            unlink(temp.c_str());
            ServerFailure("Cannot save the workbook as " + target.string() + ": " + why);
        }
    }

private:
    Integer FDoc;
};

class TCalcWorkbooks : public TCalcObject {
public:
    using TCalcObject::TCalcObject;

protected:
    Variant Get(const String& name, const TOleArgs& args) override {
        ExpectArgs(name, args, 0, 0);
        if (Is(name, "Add")) {
            // The helper's "new" returns the new document's number. Documents keeps the order of
            // creation, and ActiveSheet uses its last entry.
            const Integer doc = S->Call("new", {}).AsInteger();
            S->Documents.push_back(doc);
            return Make(std::make_shared<TCalcWorkbook>(S, doc));
        }
        if (Is(name, "Close")) {
            // Unsaved changes are dropped: the workbooks are closed without asking.
            std::vector<Integer> docs;
            // The list is emptied before any close request, so Count reads 0 afterwards even if a
            // close fails part way.
            docs.swap(S->Documents);
            for (Integer doc : docs)
                S->Call("close", {doc});
            return Variant();
        }
        if (Is(name, "Count")) return Variant(Integer(S->Documents.size()));
        UnknownMember(name);
    }
};

class TCalcApplication : public TCalcObject {
public:
    using TCalcObject::TCalcObject;

protected:
    Variant Get(const String& name, const TOleArgs& args) override {
        ExpectArgs(name, args, 0, 0);
        // Each access makes a new collection object over the same session, so they all share
        // S->Documents.
        if (Is(name, "Workbooks")) return Make(std::make_shared<TCalcWorkbooks>(S));
        if (Is(name, "ActiveSheet")) {
            // The active sheet is the sheet of the workbook added most recently; with no workbook
            // open it is an error.
            if (S->Documents.empty()) ServerFailure("No workbook is open");
            return Make(std::make_shared<TCalcSheet>(S, S->Documents.back()));
        }
        if (Is(name, "Quit")) {
            S->Quit();
            return Variant();
        }
        // Visible always reads false.
        if (Is(name, "Visible")) return Variant(false);
        UnknownMember(name);
    }
    void Put(const String& name, const TOleArgs& args, const Variant& value) override {
        ExpectArgs(name, args, 0, 0);
        // The office runs headless: there is nothing to show.
        if (Is(name, "Visible")) return;
        if (Is(name, "Workbooks") || Is(name, "ActiveSheet")) ReadOnly(name);
        UnknownMember(name);
    }
};

} // namespace

Variant CreateCalcApplication() {
    String whyNot;
    TSession s = TCalcSession::Start(whyNot);
    // A failed start raises nothing: the reason is kept with SetLastOleStartError and an empty
    // Variant is returned.
    if (!s) {
        SetLastOleStartError(whyNot);
        return Variant();
    }
    return Make(std::make_shared<TCalcApplication>(s));
}

} // namespace plat
