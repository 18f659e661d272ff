#pragma once
// Printers as Qt describes pages, for the backend's print dialog: the page a printer's device
// mode and margins make, and a page of Qt's as a device mode.

#include <QPageLayout>

#include "platform/ui/qt/Printers.h"

namespace plat {

// The paper and orientation of the printer's device mode (on its queue, or the virtual printer)
// with its margins; a device mode without a paper gives A4.
QPageLayout PageLayoutOf(TPrinter& printer);
// The paper (a standard id, else DMPAPER_USER) with its size, and the orientation; every field
// named in dmFields.
TDevMode DevModeOf(const QPageLayout& layout);
// The margins of a page in millimetres.
TPrinterMargins MarginsOf(const QPageLayout& layout);

} // namespace plat
