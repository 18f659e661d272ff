#pragma once
// The spreadsheet application behind "Excel.Application": LibreOffice Calc run headless by the
// helper process calc_helper.py, which is installed next to this library.

#include "platform/automation/ComObj.h"

namespace plat {

// A new application object, or Empty with the reason in LastOleStartError() when the office
// cannot be started (no python3-uno, no soffice, no helper, or it did not answer in time).
Variant CreateCalcApplication();

// Where the library looks for its helper.
String CalcHelperPath();

} // namespace plat
