#pragma once
// Pictures of the demo for a machine without a desktop: the main window showing the grid and the
// chart after a fetch, and the report's preview, written as PNG files a newcomer can open
// anywhere (vxdemo --screenshots FOLDER).

#include <vector>

#include "platform/runtime/SysUtils.h"

namespace vxdemo {

using namespace plat;

// Fetches the cube and writes grid.png, chart.png and report.png into Folder (made when missing),
// each at the screen's density; returns the files written. A file is replaced only once its new
// picture is complete. Raises when a picture cannot be taken or written.
std::vector<String> WriteScreenshots(const String& Folder);

} // namespace vxdemo
