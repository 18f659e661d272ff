/*
 * Holds a picture as a body of recorded records in either the enhanced or the 16-bit Windows
 * metafile format, together with its frame, its size in 0.01 mm, its units per inch and a device
 * size. TMetafileCanvas draws into a TMetafileRecorder, and its destructor passes the recording to
 * AdoptRecording, so the picture appears only when the canvas is destroyed. LoadFromStream checks
 * a stream by playing every record into a TReferenceDC. SaveAs writes a header, the stored body
 * and an end record; when the requested format differs from the body's, it first converts by
 * playing the body into a recorder. Text and device measurements come from the installed screen
 * factory, or else from TReferenceDC's estimates scaled by the screen's pixels per inch.
 */
#include "platform/ui/Metafile.h"

#include <cmath>

#include "platform/ui/MetafilePrivate.h"

namespace plat {

using namespace mf;

namespace {
// Divides and rounds to the nearest integer, with halves rounded away from zero: RoundDiv(5, 2) is
// 3 and RoundDiv(-5, 2) is -3. A zero divisor gives 0, and the result is clamped to ±2147483647.
Integer RoundDiv(int64_t a, int64_t b) {
    if (b == 0) return 0;
    const double v = std::round(static_cast<double>(a) / static_cast<double>(b));
    return static_cast<Integer>(std::clamp(v, -2147483647.0, 2147483647.0));
}

// The function object is allocated once and never deleted, so it stays usable during static
// destruction. It is empty until SetScreenReferenceFactory installs one.
std::function<std::unique_ptr<TDeviceContext>()>& ScreenFactory() {
    static auto* factory = new std::function<std::unique_ptr<TDeviceContext>()>;
    return *factory;
}
} // namespace

// ---------------------------------------------------------------- Reference devices
std::unique_ptr<TDeviceContext> CreateScreenReferenceDC() {
    // An empty factory falls back to the estimating TReferenceDC.
    if (ScreenFactory()) return ScreenFactory()();
    return std::make_unique<TReferenceDC>();
}

void SetScreenReferenceFactory(std::function<std::unique_ptr<TDeviceContext>()> factory) {
    ScreenFactory() = std::move(factory);
}

// Counts characters as UTF-8 code points by skipping continuation bytes (10xxxxxx). Each character
// is half the height wide, scaled by Stretch percent. Example: Height -16 and "héllo" (6 bytes, 5
// characters) give 40 x 20; with Stretch 150 they give 60 x 20.
TSize TReferenceDC::TextExtent(const String& text, const TFontData& font) {
    const Integer h = std::max<Integer>(1, std::abs(font.Height));
    Integer chars = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++chars;
    Integer each = std::max<Integer>(1, h / 2);
    if (font.Stretch > 0) each = std::max<Integer>(1, each * font.Stretch / 100);
    return TSize(chars * each, h + h / 4);
}

// Keeps the same proportions as TextExtent: tmHeight is h + h/4, matching the extent's height.
TTextMetric TReferenceDC::TextMetrics(const TFontData& font) {
    const Integer h = std::max<Integer>(1, std::abs(font.Height));
    TTextMetric tm;
    tm.tmAscent = h;
    tm.tmDescent = h / 4;
    tm.tmHeight = tm.tmAscent + tm.tmDescent;
    tm.tmInternalLeading = h / 4;
    tm.tmAveCharWidth = std::max<Integer>(1, h / 2);
    tm.tmMaxCharWidth = h;
    return tm;
}

// Describes a 1920 x 1080 screen at 96 dpi, with pixel sizes scaled to the current pixels per
// inch: at 144 ppi it reports 2880 x 1620. The millimetre sizes stay fixed at 508 x 286. Unknown
// indexes give 0.
Integer TReferenceDC::GetDeviceCaps(Integer index) {
    const Integer ppi = ScreenPixelsPerInch();
    switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY:
        return ppi;
    case HORZRES:
    case PHYSICALWIDTH:
        return RoundDiv(int64_t(1920) * ppi, 96);
    case VERTRES:
    case PHYSICALHEIGHT:
        return RoundDiv(int64_t(1080) * ppi, 96);
    case HORZSIZE:
        return RoundDiv(int64_t(1920) * 254, 960);
    case VERTSIZE:
        return RoundDiv(int64_t(1080) * 254, 960);
    case BITSPIXEL:
        return 24;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------- TMetafile
TMetafile::TMetafile() = default;
TMetafile::~TMetafile() = default;

// Copies every field, including the body bytes. Assigning a metafile to itself does nothing, a
// null source clears the picture, and any other type goes to TGraphic::Assign.
void TMetafile::Assign(const TPersistent* source) {
    if (source == this) return;
    if (auto* m = dynamic_cast<const TMetafile*>(source)) {
        FEnhanced = m->FEnhanced;
        FHasPicture = m->FHasPicture;
        FBodyEnhanced = m->FBodyEnhanced;
        FBody = m->FBody;
        FRecordCount = m->FRecordCount;
        FHandles = m->FHandles;
        FMaxRecord = m->FMaxRecord;
        FFrameOrigin = m->FFrameOrigin;
        FFrameSize = m->FFrameSize;
        FMMSize = m->FMMSize;
        FInch = m->FInch;
        FDevice = m->FDevice;
        Changed();
        return;
    }
    if (!source) {
        Clear();
        return;
    }
    TGraphic::Assign(source);
}

std::unique_ptr<TGraphic> TMetafile::Clone() const {
    auto m = std::make_unique<TMetafile>();
    m->Assign(this);
    return m;
}

// Changes only the format used when saving. The body stays in FBodyEnhanced's format until SaveAs
// converts it.
void TMetafile::SetEnhanced(bool value) {
    if (value == FEnhanced) return;
    FEnhanced = value;
    Changed();
}

// FFrameSize is in FInch units per inch, so it is scaled to screen pixels. Example: 960 units at
// FInch 96 on a 144 ppi screen give 1440.
Integer TMetafile::Width() const {
    return RoundDiv(int64_t(FFrameSize.cx) * ScreenPixelsPerInch(), FInch);
}
Integer TMetafile::Height() const {
    return RoundDiv(int64_t(FFrameSize.cy) * ScreenPixelsPerInch(), FInch);
}
// Negative widths become 0. The size in 0.01 mm follows the new frame: 144 pixels at 144 ppi with
// FInch 96 give a frame of 96 and 2540 (one inch).
void TMetafile::SetWidth(Integer w) {
    FFrameSize.cx = RoundDiv(int64_t(std::max<Integer>(0, w)) * FInch, ScreenPixelsPerInch());
    FMMSize.cx = RoundDiv(int64_t(FFrameSize.cx) * 2540, FInch);
    Changed();
}
void TMetafile::SetHeight(Integer h) {
    FFrameSize.cy = RoundDiv(int64_t(std::max<Integer>(0, h)) * FInch, ScreenPixelsPerInch());
    FMMSize.cy = RoundDiv(int64_t(FFrameSize.cy) * 2540, FInch);
    Changed();
}
// Here the millimetre size is the source, and the frame in FInch units is derived from it.
void TMetafile::SetMMWidth(Integer value) {
    FMMSize.cx = std::max<Integer>(0, value);
    FFrameSize.cx = RoundDiv(int64_t(FMMSize.cx) * FInch, 2540);
    Changed();
}
void TMetafile::SetMMHeight(Integer value) {
    FMMSize.cy = std::max<Integer>(0, value);
    FFrameSize.cy = RoundDiv(int64_t(FMMSize.cy) * FInch, 2540);
    Changed();
}

// The frame keeps its units and the physical size is recomputed. A frame of 96 is 2540 at FInch 96
// and becomes 1270 at FInch 192. Zero, negative and unchanged values are ignored.
void TMetafile::SetInch(Integer value) {
    if (value <= 0 || value == FInch) return;
    FInch = value;
    FMMSize =
        TSize(RoundDiv(int64_t(FFrameSize.cx) * 2540, FInch), RoundDiv(int64_t(FFrameSize.cy) * 2540, FInch));
    Changed();
}

TRect TMetafile::Frame() const {
    return Bounds(FFrameOrigin.X, FFrameOrigin.Y, FFrameSize.cx, FFrameSize.cy);
}

// Returns to the empty state at 96 per inch on a 1920 x 1080 device. shrink_to_fit releases the
// body's memory.
void TMetafile::Clear() {
    FHasPicture = false;
    FBody.clear();
    FBody.shrink_to_fit();
    FRecordCount = 0;
    FHandles = 0;
    FMaxRecord = 0;
    FFrameOrigin = TPoint();
    FFrameSize = TSize();
    FMMSize = TSize();
    FInch = 96;
    FDevice = TSize(1920, 1080);
    Changed();
}

void TMetafile::AdoptRecording(bool enhanced, std::vector<Byte> body, Cardinal records, Integer handles,
                               Cardinal maxRecord, const TRect& frame, Integer inch, TSize device) {
    FBodyEnhanced = enhanced;
    FEnhanced = enhanced;
    // The recording's unused capacity was never written, so it holds address space, not memory;
    // trimming it would copy the whole picture once more.
    FBody = std::move(body);
    FRecordCount = records;
    FHandles = handles;
    FMaxRecord = maxRecord;
    FFrameOrigin = frame.TopLeft();
    FFrameSize = TSize(frame.Width(), frame.Height());
    // A floor of 1 keeps every later division by FInch away from zero.
    FInch = std::max<Integer>(1, inch);
    // A size given in millimetres before recording stays as given.
    const TSize mm(RoundDiv(int64_t(FFrameSize.cx) * 2540, FInch),
                   RoundDiv(int64_t(FFrameSize.cy) * 2540, FInch));
    // An earlier millimetre width is kept only if it still converts back to the new frame width.
    // For example, 2540 at FInch 96 against a frame of 96 is kept; otherwise the value is
    // recomputed.
    if (RoundDiv(int64_t(FMMSize.cx) * FInch, 2540) != FFrameSize.cx) FMMSize.cx = mm.cx;
    if (RoundDiv(int64_t(FMMSize.cy) * FInch, 2540) != FFrameSize.cy) FMMSize.cy = mm.cy;
    // Without a usable device size, a 1920 x 1080 screen at 96 per inch is scaled to FInch.
    FDevice = device.cx > 0 && device.cy > 0
                  ? device
                  : TSize(RoundDiv(int64_t(1920) * FInch, 96), RoundDiv(int64_t(1080) * FInch, 96));
    FHasPicture = true;
    Changed();
}

void TMetafile::LoadFromStream(TStream& stream) {
    // Only the bytes from the current position to the end are read.
    const Int64 left = stream.Size() - stream.Position();
    std::vector<Byte> data;
    try {
        // The header's own sizes are checked against these bytes, never used to allocate.
        if (left <= 0) Malformed();
        data.resize(static_cast<size_t>(left));
        stream.ReadBuffer(data.data(), left);
        const TPictureInfo info = Examine(data.data(), data.size());
        const Byte* body = data.data() + info.BodyStart;
        const size_t bodySize = info.BodyEnd - info.BodyStart;
        // Every record is played once without drawing, so a picture that loads also draws.
        TReferenceDC probe;
        const TRect frame =
            Bounds(info.FrameOrigin.X, info.FrameOrigin.Y, info.FrameSize.cx, info.FrameSize.cy);
        // The probe's results are discarded. Any malformed record throws here, before the metafile
        // changes.
        PlayRecords(body, bodySize, info.Enhanced, info.Handles, frame, probe, frame);
        // Reset so that AdoptRecording derives the millimetre size from the loaded frame, not from
        // the previous picture.
        FMMSize = TSize();
        AdoptRecording(info.Enhanced, std::vector<Byte>(body, body + bodySize), info.Records, info.Handles,
                       info.MaxRecord, frame, info.Inch, info.Device);
    } catch (const EInvalidGraphic&) {
        Clear();
        throw;
    } catch (const EReadError&) {
        Clear();
        throw EInvalidGraphic("Metafile is not valid");
    }
}

void TMetafile::SaveAs(bool enhanced, TStream& stream) const {
    const std::vector<Byte>* body = &FBody;
    Cardinal records = FRecordCount, maxRecord = FMaxRecord;
    Integer handles = FHandles;
    std::vector<Byte> converted;
    if (enhanced != FBodyEnhanced) {
        // The other format: the records played into a recorder of that format, at the picture's
        // own coordinates, measured by the screen.
        std::unique_ptr<TDeviceContext> ref = CreateScreenReferenceDC();
        const TRect frame = Frame();
        TMetafileRecorder rec(enhanced, *ref, &frame);
        PlayRecords(FBody.data(), FBody.size(), FBodyEnhanced, FHandles, frame, rec, frame);
        converted = std::move(rec.Body());
        body = &converted;
        records = rec.Records();
        handles = rec.Handles();
        maxRecord = rec.MaxRecord();
    }
    // Header and end record are built here; the records go to the stream as they are, so saving
    // never holds a second copy of a large picture.
    std::vector<Byte> out, tail;
    TWriter w(out), t(tail);
    const TRect f = Frame();
    if (enhanced) {
        // The header (108 bytes), the body and the EOF record (20 bytes) must fit the header's
        // 32-bit size field.
        const size_t total = 108 + body->size() + 20;
        if (total > 0xFFFFFFFFu) throw EInvalidGraphic("Metafile too large");
        const Integer inch = FInch;
        w.U32(EMR_HEADER);
        w.U32(108);
        // Bounds and frame are inclusive; the frame is in 0.01 mm.
        w.I32(f.Left);
        w.I32(f.Top);
        w.I32(f.Right - 1);
        w.I32(f.Bottom - 1);
        w.I32(RoundDiv(int64_t(f.Left) * 2540, inch));
        w.I32(RoundDiv(int64_t(f.Top) * 2540, inch));
        w.I32(RoundDiv(int64_t(f.Right) * 2540, inch));
        w.I32(RoundDiv(int64_t(f.Bottom) * 2540, inch));
        w.U32(EMF_SIGNATURE);
        w.U32(0x10000);
        w.U32(static_cast<uint32_t>(total));
        // The count includes the header and EOF records.
        w.U32(records + 2);
        // Reports at least one handle.
        w.U16(static_cast<unsigned>(std::clamp<Integer>(std::max<Integer>(handles, 1), 1, 0xFFFF)));
        w.U16(0);
        w.U32(0); // no description
        w.U32(0);
        w.U32(0); // no palette
        w.I32(FDevice.cx);
        w.I32(FDevice.cy);
        // Gives the device size in millimetres: 1920 at 96 per inch is 508.
        w.I32(RoundDiv(int64_t(FDevice.cx) * 254, int64_t(inch) * 10));
        w.I32(RoundDiv(int64_t(FDevice.cy) * 254, int64_t(inch) * 10));
        w.U32(0); // no pixel format, no OpenGL
        w.U32(0);
        w.U32(0);
        // Gives the same size in micrometres: 1920 at 96 per inch is 508000.
        w.I32(RoundDiv(int64_t(FDevice.cx) * 25400, inch));
        w.I32(RoundDiv(int64_t(FDevice.cy) * 25400, inch));
        // The EOF record holds no palette; its last field repeats the record size.
        t.U32(EMR_EOF);
        t.U32(20);
        t.U32(0);
        t.U32(16);
        t.U32(20);
        stream.WriteBuffer(out.data(), static_cast<Int64>(out.size()));
        if (!body->empty()) stream.WriteBuffer(body->data(), static_cast<Int64>(body->size()));
        stream.WriteBuffer(tail.data(), static_cast<Int64>(tail.size()));
        return;
    }
    // Every 16-bit check happens before anything is written.
    for (Integer v : {f.Left, f.Top, f.Right, f.Bottom})
        if (v < -32768 || v > 32767)
            throw EInvalidGraphic("Picture of %d x %d units does not fit a Windows metafile (16 bits)",
                                  {f.Width(), f.Height()});
    if (FInch > 0xFFFF) throw EInvalidGraphic("Metafile resolution does not fit a Windows metafile");
    // Placeable header: its checksum is the XOR of its first ten 16-bit words.
    const size_t start = w.Size();
    w.U32(WMF_PLACEABLE_KEY);
    w.U16(0);
    w.I16(f.Left);
    w.I16(f.Top);
    w.I16(f.Right);
    w.I16(f.Bottom);
    w.U16(static_cast<unsigned>(FInch));
    w.U32(0);
    unsigned sum = 0;
    // The placeable header's first ten 16-bit words are the key (two words), a zero word, four
    // coordinates, the units per inch and a zero 32-bit field (two words).
    for (size_t i = 0; i < 10; ++i)
        sum ^= out[start + i * 2] | (out[start + i * 2 + 1] << 8);
    w.U16(sum);
    // The window: origin and extent records ahead of the picture's own.
    const size_t words = 9 + 5 + 5 + body->size() / 2 + 3;
    if (words > 0xFFFFFFFFu) throw EInvalidGraphic("Metafile too large");
    // A memory metafile with a 9-word header and version 0x0300.
    w.U16(1);
    w.U16(9);
    w.U16(0x0300);
    w.U32(static_cast<uint32_t>(words));
    w.U16(static_cast<unsigned>(std::clamp<Integer>(handles, 0, 0xFFFF)));
    // The window records just added are 5 words, so the largest record is at least that.
    w.U32(std::max<Cardinal>(maxRecord, 5));
    w.U16(0);
    w.U32(5);
    w.U16(META_SETWINDOWORG);
    // These records take their parameters with y before x.
    w.I16(f.Top);
    w.I16(f.Left);
    w.U32(5);
    w.U16(META_SETWINDOWEXT);
    w.I16(f.Height());
    w.I16(f.Width());
    // The EOF record is 3 words long.
    t.U32(3);
    t.U16(META_EOF);
    stream.WriteBuffer(out.data(), static_cast<Int64>(out.size()));
    if (!body->empty()) stream.WriteBuffer(body->data(), static_cast<Int64>(body->size()));
    stream.WriteBuffer(tail.data(), static_cast<Int64>(tail.size()));
}

void TMetafile::SaveToStream(TStream& stream) const {
    if (!FHasPicture) throw EInvalidGraphic("Cannot save an empty picture");
    // Every check comes before the first byte, so a picture the format cannot hold writes nothing.
    SaveAs(FEnhanced, stream);
}

void TMetafile::Play(TDeviceContext& dc, const TRect& rect) const {
    if (!FHasPicture) return;
    // The stored body is played in its own format, with its frame as source, into rect. Nothing is
    // converted.
    PlayRecords(FBody.data(), FBody.size(), FBodyEnhanced, FHandles, Frame(), dc, rect);
}

void TMetafile::Draw(TCanvas& canvas, const TRect& rect) const {
    // A canvas without a device context draws nothing.
    if (TDeviceContext* dc = canvas.Handle()) Play(*dc, rect);
}

// ---------------------------------------------------------------- TMetafileCanvas
TMetafileCanvas::TMetafileCanvas(TMetafile* metafile, TDeviceContext* referenceDevice) : FMetafile(metafile) {
    if (!metafile) throw EInvalidOperation("Metafile canvas needs a metafile");
    // The screen reference is owned by the canvas and lives as long as it does.
    if (!referenceDevice) {
        FOwnReference = CreateScreenReferenceDC();
        referenceDevice = FOwnReference.get();
    }
    const bool sized = metafile->FFrameSize.cx > 0 && metafile->FFrameSize.cy > 0;
    // A size given beforehand is in the metafile's units; the recording is in reference pixels.
    const Integer inch = std::max<Integer>(1, referenceDevice->GetDeviceCaps(LOGPIXELSX));
    TRect frame;
    // Example: a width of 2540 (0.01 mm) on a 144 ppi reference gives a frame 144 pixels wide.
    if (sized)
        frame = TRect(0, 0, RoundDiv(int64_t(metafile->MMWidth()) * inch, 2540),
                      RoundDiv(int64_t(metafile->MMHeight()) * inch, 2540));
    FRecorder =
        std::make_unique<TMetafileRecorder>(metafile->Enhanced(), *referenceDevice, sized ? &frame : nullptr);
    FFrame = frame;
    FSized = sized;
    FInch = inch;
    FDevice = TSize(referenceDevice->GetDeviceCaps(HORZRES), referenceDevice->GetDeviceCaps(VERTRES));
    // From here on, the canvas's drawing goes into the recorder.
    SetHandle(FRecorder.get());
}

void TMetafileCanvas::ReserveRecords(size_t bytes) {
    // AdoptRecording keeps the body's capacity, so bytes reserved here are never copied again.
    FRecorder->Body().reserve(bytes);
}

TMetafileCanvas::~TMetafileCanvas() {
    // The handle is detached first so that no drawing reaches the recorder while its body is moved
    // out.
    SetHandle(nullptr);
    TRect frame = FFrame;
    if (!FSized) {
        const TRect b = FRecorder->DrawnBounds();
        // Without a size given beforehand, the frame runs from the origin to the drawn bounds, at
        // least 1 x 1.
        frame = TRect(0, 0, std::max<Integer>(1, b.Right), std::max<Integer>(1, b.Bottom));
    }
    // The metafile takes on the reference device's units per inch and its device size.
    FMetafile->AdoptRecording(FRecorder->Enhanced(), std::move(FRecorder->Body()), FRecorder->Records(),
                              FRecorder->Handles(), FRecorder->MaxRecord(), frame, FInch, FDevice);
}

} // namespace plat
