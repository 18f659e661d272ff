/*
 * Backs the demo's desktop calls with Qt. Documents open through QDesktopServices unless a hook
 * replaces that. Raw data and pictures come from the Qt resource tree under :/vxdemo, which is
 * registered once on first use. A missing resource name throws rather than giving empty data.
 * Tool-bar and preview pictures are loaded by a numbered file pattern, and each may have an
 * optional double-size variant.
 */
#include "demo/DemoShell.h"

#include <QDesktopServices>
#include <QFile>
#include <QImage>
#include <QUrl>

#include "platform/runtime/SysUtils.h"
#include "platform/ui/qt/QtGraphics.h"

// The resources live in this static library; nothing references their registration object, so
// the linker would drop it unless it is initialised by hand.
static void InitDemoResources() {
    // The initialiser of a function-local static runs once, however many loaders call in.
    static const bool done = [] {
        Q_INIT_RESOURCE(vxdemo);
        return true;
    }();
    (void)done;
}

namespace vxdemo {

namespace {

// Built on first use, so a call made during another file's static initialisation still finds it
// constructed.
TOpenDocumentHook& Hook() {
    static TOpenDocumentHook hook;
    return hook;
}

QByteArray RawResource(const String& Name) {
    InitDemoResources();
    QFile file(QString::fromStdString(":/vxdemo/" + Name));
    if (!file.open(QIODevice::ReadOnly)) throw Exception("The resource \"" + Name + "\" was not found");
    return file.readAll();
}

} // namespace

bool OpenDocument(const String& FileName) {
    // An empty std::function tests false, so the desktop is used until a hook is set, and setting
    // an empty hook restores that.
    if (Hook()) return Hook()(FileName);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(FileName)));
}

TOpenDocumentHook SetOpenDocumentHook(TOpenDocumentHook NewHook) {
    // The old hook is moved out before the new one is assigned, so the caller can put it back
    // later.
    TOpenDocumentHook old = std::move(Hook());
    Hook() = std::move(NewHook);
    return old;
}

void LoadRawResource(const String& Name, TStream& Stream) {
    const QByteArray bytes = RawResource(Name);
    Stream.WriteBuffer(bytes.constData(), static_cast<Longint>(bytes.size()));
}

void SaveRawResource(const String& Name, const String& FileName) {
    const QByteArray bytes = RawResource(Name);
    TMemoryStream stream;
    stream.WriteBuffer(bytes.constData(), static_cast<Longint>(bytes.size()));
    stream.SaveToFile(FileName);
}

namespace {

void LoadImages(TCustomImageList& Images, const char* pattern, int count) {
    InitDemoResources();
    for (int i = 0; i < count; ++i) {
        // For example, the pattern ":/vxdemo/assets/icon%02d.png" with i 3 gives
        // ":/vxdemo/assets/icon03.png".
        QImage image(QString::asprintf(pattern, i));
        // A missing picture throws, so the list never ends up short with the later indexes shifted
        // down.
        if (image.isNull()) throw Exception("The picture " + QString::asprintf(pattern, i).toStdString() + " was not found");
        TBitmap bitmap;
        // Converted so every picture reaches the bitmap in one pixel format that carries alpha.
        bitmap.SetImage(image.convertToFormat(QImage::Format_ARGB32));
        // The same picture drawn at twice its size, shown where a pixel covers two device pixels.
        const QImage fine(QString::asprintf(pattern, i).replace(".png", "@2x.png"));
        if (!fine.isNull()) bitmap.SetFineImage(fine);
        Images.Add(&bitmap, nullptr);
    }
}

} // namespace

void LoadToolbarImages(TCustomImageList& Images) {
    LoadImages(Images, ":/vxdemo/assets/icon%02d.png", 14);
}

void LoadPreviewImages(TCustomImageList& Images) {
    LoadImages(Images, ":/vxdemo/assets/preview%02d.png", 3);
}

} // namespace vxdemo
