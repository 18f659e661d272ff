#pragma once
// The X server side of the real-display tests, kept apart from Qt and the control model: Xlib's
// macros (None, Bool, KeyPress...) would clash with their names.

#include <cstdint>
#include <string>
#include <vector>

namespace xdisplay::xserver {

// Before any other use of Xlib: the user's connection lives on a thread of its own.
void InitThreads();

// Xvfb on a free display with an authority file of its own, its screen as given ("1280x1024x24");
// its process, or -1 with the reason in error. Logs go to dir.
int StartServer(const std::string& dir, const std::string& screen, std::string& display, std::string& error);
// openbox on the display, ready when this returns a pid above 0.
int StartWindowManager(const std::string& dir, const std::string& display, std::string& error);
void StopProcess(int& pid);

// The user's own connection, on the thread that runs the script.
bool Open(const std::string& display);
void Close();
bool IsOpen();
void Motion(int x, int y);
void Button(int button, bool down);
// Where the pointer is.
void PointerAt(int& x, int& y);
// Keys by X key name; the codes of a key and whether its character is on the shifted level.
unsigned KeyCodeOf(const std::string& name, bool& shifted);
void KeyEvent(unsigned code, bool down);
// Pushes the requests out and waits until the server has handled them.
void Sync();
// The window manager has put a frame around the window.
bool Framed(unsigned long window);
// The X server's keyboard focus is on the window or on one of its children: the keys typed go to it.
bool HasFocus(unsigned long window);
// The server's side of the input for a failure's message: the focus, the pointer, and whether a
// client holds the pointer grabbed.
std::string InputState();
// Asks the window manager to minimize the window, as its minimize button does (ICCCM's
// WM_CHANGE_STATE to the iconic state).
void Iconify(unsigned long window);
// Asks the window's program to close it, as the close button of a window manager's frame does
// (ICCCM's WM_DELETE_WINDOW).
void AskToClose(unsigned long window);
// The top-level window holding upper (its frame, when a window manager drew one) is stacked above
// the one holding lower; false when either is not on the screen.
bool StackedAbove(unsigned long upper, unsigned long lower);
int ScreenWidth();
int ScreenHeight();
// The screen's pixels (0xRRGGBB) of a rectangle, row by row.
std::vector<uint32_t> Pixels(int x, int y, int width, int height);

} // namespace xdisplay::xserver
