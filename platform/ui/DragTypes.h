#pragma once
// The vocabulary of the in-process drag and drop that TControl's drag members use: the drag mode,
// the states a drag target hears, and the event shapes. The drag manager itself is in DragDrop.h.

#include <functional>

#include "platform/runtime/Messages.h"

namespace plat {

class TObject;
class TDragObject;
class TDragImageList;

// Manual: the program calls BeginDrag. Automatic: a left button press on the control starts one.
enum class TDragMode { dmManual, dmAutomatic };
constexpr auto dmManual = TDragMode::dmManual;
constexpr auto dmAutomatic = TDragMode::dmAutomatic;

// What a drag target is told with DragOver: the pointer came in, moves over it, or left it (the
// last one is also asked just before a drop, and its answer decides whether the drop happens).
enum class TDragState { dsDragEnter, dsDragLeave, dsDragMove };
constexpr auto dsDragEnter = TDragState::dsDragEnter;
constexpr auto dsDragLeave = TDragState::dsDragLeave;
constexpr auto dsDragMove = TDragState::dsDragMove;

using TDragOverEvent = std::function<void(TObject* Sender, TObject* Source, Integer X, Integer Y,
                                          TDragState State, bool& Accept)>;
using TDragDropEvent = std::function<void(TObject* Sender, TObject* Source, Integer X, Integer Y)>;
using TStartDragEvent = std::function<void(TObject* Sender, TDragObject*& DragObject)>;
// Target is nil and X, Y are 0 when the drag ended without a drop.
using TEndDragEvent = std::function<void(TObject* Sender, TObject* Target, Integer X, Integer Y)>;

} // namespace plat
