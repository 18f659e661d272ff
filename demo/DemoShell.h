#pragma once
// What the demo asks of the desktop: opening a saved document in the program the desktop chooses
// for it, the program's raw-data resources by name, and its tool-bar pictures.

#include <functional>

#include "platform/runtime/Streams.h"
#include "platform/ui/qt/ImgList.h"

namespace vxdemo {

using namespace plat;

// Opens a local file with the desktop's program for its type (a web page in the browser). No
// shell and no command line is involved: the file name is handed over as a file URL. Returns
// false when the desktop could not open it.
bool OpenDocument(const String& FileName);
// Replaces how documents are opened (tests record the names instead); returns the previous one.
using TOpenDocumentHook = std::function<bool(const String& FileName)>;
TOpenDocumentHook SetOpenDocumentHook(TOpenDocumentHook Hook);

// The raw-data resource of that name ("BG", "LOGO", "SHADE", "HTML") into the stream; raises
// when there is none.
void LoadRawResource(const String& Name, TStream& Stream);
// The same, saved into a file.
void SaveRawResource(const String& Name, const String& FileName);

// The 14 pictures of the chart tool bar and its menus, in their index order.
void LoadToolbarImages(TCustomImageList& Images);
// The 3 pictures of the preview window: stretch, save, exit.
void LoadPreviewImages(TCustomImageList& Images);

} // namespace vxdemo
