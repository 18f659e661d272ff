#pragma once
// The report's printable controls: a label, a picture and the system data (date and time).

#include <memory>

#include "platform/report/qrReport.h"
#include "platform/ui/qt/QtGraphics.h"

namespace plat {

// One line of text in the control's font, placed by Alignment within the control. With AutoSize
// the control takes the caption's size at the design resolution.
class TQRLabel : public TQRPrintable {
public:
    explicit TQRLabel(TComponent* owner);
    void Print(double OfsX, double OfsY) override;

protected:
    void Paint() override;
    bool CanAutoSize(Integer& newWidth, Integer& newHeight) override;
    // The text printed (the caption for a label).
    virtual String PrintText() const { return Caption(); }
    // Draws text into rect on canvas by Alignment, clipped to rect.
    void DrawAligned(TCanvas& canvas, const TRect& rect, const String& text) const;
};

enum class TQRSysDataType { qrsDateTime };

// Data of the running system: the date and time when the report is prepared, as
// FormatDateTime("c") gives it, the same on every page.
class TQRSysData : public TQRLabel {
public:
    explicit TQRSysData(TComponent* owner);
    TQRSysDataType Data() const { return FData; }
    void SetData(TQRSysDataType value) { FData = value; }
    void Prepare() override;
    void UnPrepare() override;
    // What the last Prepare took (empty before it and after UnPrepare).
    const String& Value() const { return FValue; }

protected:
    void Paint() override;
    String PrintText() const override { return FValue; }

private:
    TQRSysDataType FData = TQRSysDataType::qrsDateTime;
    String FValue;
};

// A picture (bitmap, PNG, JPEG or metafile): at its own size at the top left (each picture
// pixel a design pixel), centred, or stretched over the control; clipped to the control.
class TQRImage : public TQRPrintable {
public:
    explicit TQRImage(TComponent* owner);
    ~TQRImage() override;
    TPicture* Picture() const { return FPicture.get(); }
    void SetPicture(const TPicture* picture) { FPicture->Assign(picture); }
    bool Stretch() const { return FStretch; }
    void SetStretch(bool value);
    bool Center() const { return FCenter; }
    void SetCenter(bool value);
    void Print(double OfsX, double OfsY) override;
    // Where the picture goes within the control, in design pixels.
    TRect DestRect() const;

protected:
    void Paint() override;

private:
    std::unique_ptr<TPicture> FPicture;
    bool FStretch = false;
    bool FCenter = false;
};

} // namespace plat
