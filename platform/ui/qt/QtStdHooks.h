#pragma once
// The window system's side of the standard controls (see QtStdHooks.cpp).

#include <QMenu>

#include <memory>

#include "platform/ui/qt/Menus.h"
#include "platform/ui/qt/StdCtrls.h"

namespace plat {

// The drop-down list of a combo box, in the combo's own font.
std::unique_ptr<QMenu> BuildComboList(TWinControl* combo, const TStrings& items, Integer itemIndex,
                                      Integer width);
// A pop-up menu of the items, in the font of the control or form that owns the menu (the active
// form's when no control owns it).
std::unique_ptr<QMenu> BuildPopupMenu(TMenuItem* items, TCustomImageList* images,
                                      std::map<QAction*, TMenuItem*>& map);

// Starts the idle refresh of the actions' OnUpdate (once, when a QApplication exists).
void StartActionUpdates();

} // namespace plat
