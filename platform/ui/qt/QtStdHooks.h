#pragma once
// The window system's side of the standard controls (see QtStdHooks.cpp).

namespace plat {

// Starts the idle refresh of the actions' OnUpdate (once, when a QApplication exists).
void StartActionUpdates();

} // namespace plat
