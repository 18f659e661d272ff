// Xvfb, openbox and the XTest user.

#include "XServer.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace xdisplay::xserver {

namespace {

// Monotonic milliseconds for the deadlines below, so a change of the wall clock cannot stretch or
// cut a wait.
long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Starts a program with the extra environment; it dies with this process (a crashed test leaves
// no server behind). Its output goes to log.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& log,
            int keepFd = -1) {
    // The parent's pid is taken before the fork so that the child can tell whether the parent died
    // before the prctl below took effect.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // The kernel sends SIGTERM to the child when the parent dies, so a crashed test leaves no
    // orphan Xvfb or openbox behind.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died between fork and prctl, the child was re-parented and no death signal
    // will ever come, so the child quits here.
    if (getppid() != parent) _exit(127);
    // putenv keeps the pointer, not a copy; the strings stay valid because the child never leaves
    // this function before exec or _exit.
    for (const std::string& e : env)
        putenv(const_cast<char*>(e.c_str()));
    // O_CLOEXEC on both descriptors: the dup2 copies on 0, 1 and 2 do not carry the flag, so only
    // the standard streams survive exec.
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
    }
    if (in >= 0) dup2(in, 0);
    // Clearing FD_CLOEXEC lets this one descriptor survive exec; StartServer passes the write end
    // of its pipe so that Xvfb can write its display number there.
    if (keepFd >= 0) fcntl(keepFd, F_SETFD, 0);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // execvp searches PATH and returns only on failure, which gives exit status 127.
    execvp(argv[0], argv.data());
    _exit(127);
}

// An authority file with one cookie for any display: the server takes every cookie of the file,
// and a client matches the wildcard entry whatever its display number.
bool WriteAuthority(const std::string& file) {
    // Sixteen random bytes are the MIT-MAGIC-COOKIE-1 secret; a short read from /dev/urandom gives
    // false and no file.
    unsigned char cookie[16];
    std::ifstream random("/dev/urandom", std::ios::binary);
    if (!random.read(reinterpret_cast<char*>(cookie), sizeof cookie)) return false;
    std::string data;
    // Each field of an Xauthority entry is a two-byte big-endian length followed by the bytes; for
    // example "MIT-MAGIC-COOKIE-1" (18 bytes) is written as 0x00 0x12 and then the name.
    auto field = [&](const std::string& bytes) {
        data.push_back(static_cast<char>(bytes.size() >> 8));
        data.push_back(static_cast<char>(bytes.size() & 0xFF));
        data += bytes;
    };
    data += "\xFF\xFF"; // FamilyWild
    // An empty address and an empty display number follow the wildcard family.
    field("");
    field("");
    field("MIT-MAGIC-COOKIE-1");
    field(std::string(reinterpret_cast<char*>(cookie), sizeof cookie));
    // Mode 0600 keeps the cookie readable by its owner only; O_TRUNC drops any older entries.
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // A single write is made, and a short write counts as a failure.
    const bool ok = write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    close(fd);
    return ok;
}

// Reads a property as one window id: None unless the property exists with type WINDOW, format 32
// and exactly one item.
Window PropertyWindow(Display* dpy, Window w, const char* name) {
    const Atom atom = XInternAtom(dpy, name, False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* value = nullptr;
    Window result = None;
    // The length of 1 is counted in 32-bit units, so only the first item is fetched.
    if (XGetWindowProperty(dpy, w, atom, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &value) ==
            Success &&
        value != nullptr && count == 1 && format == 32)
        result = static_cast<Window>(*reinterpret_cast<unsigned long*>(value));
    // The value is freed even when the checks above rejected it.
    if (value) XFree(value);
    return result;
}

// The window manager is up when the root names its check window and that window names itself.
bool WindowManagerReady(Display* dpy) {
    // A stale property left behind by a window manager that has exited names a destroyed window,
    // so the second lookup fails on it.
    const Window check = PropertyWindow(dpy, DefaultRootWindow(dpy), "_NET_SUPPORTING_WM_CHECK");
    return check != None && PropertyWindow(dpy, check, "_NET_SUPPORTING_WM_CHECK") == check;
}

// Each thread has its own connection; every function below uses it, so it must run on the thread
// that called Open.
thread_local Display* GInput = nullptr;

} // namespace

void InitThreads() {
    // XInitThreads must precede every other Xlib call in the process.
    XInitThreads();
}

int StartServer(const std::string& dir, const std::string& screen, std::string& display, std::string& error) {
    const std::string auth = dir + "/Xauthority";
    if (!WriteAuthority(auth)) {
        error = "cannot write the authority file";
        return -1;
    }
    // Xvfb's -displayfd picks a free display number and writes it, ended by a newline, to fds[1].
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = "no pipe";
        return -1;
    }
    int pid = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp",
                     "-auth", auth, "-noreset"},
                    {}, dir + "/xvfb.log", fds[1]);
    // The parent closes its copy of the write end, so that an Xvfb that exits yields end of file
    // instead of silence until the deadline.
    close(fds[1]);
    // The server writes its display number once it takes connections.
    std::string number;
    // Thirty seconds at most; the 100 ms poll lets the loop check the deadline.
    const long long until = NowMs() + 30000;
    while (NowMs() < until) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char c;
        // Characters are read one by one until the newline: "99\n" gives number "99" and the
        // display ":99". End of file or an error stops the loop early.
        if (read(fds[0], &c, 1) <= 0 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    // An empty number means Xvfb failed or was too slow; StopProcess ignores a pid of -1 from a
    // failed fork.
    if (number.empty()) {
        error = "Xvfb did not start (see " + dir + "/xvfb.log)";
        StopProcess(pid);
        return -1;
    }
    display = ":" + number;
    // Setting these variables lets this process's Xlib and Qt connections, and children spawned
    // later such as openbox, find the server and its cookie.
    setenv("DISPLAY", display.c_str(), 1);
    setenv("XAUTHORITY", auth.c_str(), 1);
    return pid;
}

int StartWindowManager(const std::string& dir, const std::string& display, std::string& error) {
    // Private XDG folders under dir keep openbox away from the user's own configuration and cache.
    const std::string config = dir + "/config", cache = dir + "/cache";
    std::filesystem::create_directories(config);
    std::filesystem::create_directories(cache);
    int pid = Spawn({"openbox", "--sm-disable"}, {"XDG_CONFIG_HOME=" + config, "XDG_CACHE_HOME=" + cache},
                    dir + "/openbox.log");
    // This connection serves only to poll readiness and is closed before returning.
    Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy) {
        error = "cannot open " + display;
        StopProcess(pid);
        return -1;
    }
    bool ready = false;
    const long long until = NowMs() + 30000;
    // Polls every 5 ms for up to 30 s; an openbox that exits early is reaped here and its pid set
    // to -1, so StopProcess will not signal a pid that could be reused.
    while (!(ready = WindowManagerReady(dpy)) && NowMs() < until) {
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    XCloseDisplay(dpy);
    if (!ready) {
        error = "the window manager did not start (see " + dir + "/openbox.log)";
        StopProcess(pid);
        return -1;
    }
    return pid;
}

// SIGTERM first, then up to 500 × 10 ms = 5 s for the process to exit, then SIGKILL and a blocking
// wait. The pid ends at -1, so a second call does nothing.
void StopProcess(int& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 500; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    pid = -1;
}

bool Open(const std::string& display) {
    // Opening again on the same thread drops the previous connection first.
    Close();
    GInput = XOpenDisplay(display.c_str());
    return GInput != nullptr;
}

void Close() {
    if (!GInput) return;
    // Nothing may stay pressed for the next script.
    for (int button = 1; button <= 3; ++button)
        XTestFakeButtonEvent(GInput, static_cast<unsigned>(button), False, CurrentTime);
    // The sync makes the releases reach the server before the connection closes.
    XSync(GInput, False);
    XCloseDisplay(GInput);
    GInput = nullptr;
}

bool IsOpen() {
    return GInput != nullptr;
}

void Motion(int x, int y) {
    // Screen -1 means the pointer's current screen; the coordinates are absolute root pixels. Like
    // the other fake events, the request may wait in Xlib's buffer until Sync.
    XTestFakeMotionEvent(GInput, -1, x, y, CurrentTime);
}

void Button(int button, bool down) {
    // CurrentTime makes the server apply the event at once, with no delay.
    XTestFakeButtonEvent(GInput, static_cast<unsigned>(button), down ? True : False, CurrentTime);
}

void PointerAt(int& x, int& y) {
    Window root, child;
    int wx, wy;
    unsigned mask;
    XQueryPointer(GInput, DefaultRootWindow(GInput), &root, &child, &x, &y, &wx, &wy, &mask);
}

// Returns 0 for an unknown name or a keysym with no key on the keyboard map. shifted is true when
// the symbol is not on level 0 of group 0 but is on level 1; for "A" that is the 'a' key with
// Shift.
unsigned KeyCodeOf(const std::string& name, bool& shifted) {
    shifted = false;
    const KeySym sym = XStringToKeysym(name.c_str());
    if (sym == NoSymbol) return 0;
    const KeyCode code = XKeysymToKeycode(GInput, sym);
    if (code == 0) return 0;
    shifted = XkbKeycodeToKeysym(GInput, code, 0, 0) != sym && XkbKeycodeToKeysym(GInput, code, 0, 1) == sym;
    return code;
}

void KeyEvent(unsigned code, bool down) {
    XTestFakeKeyEvent(GInput, code, down ? True : False, CurrentTime);
}

void Sync() {
    XSync(GInput, False);
}

// XIconifyWindow sends the WM_CHANGE_STATE request to the root window, where the window manager
// acts on it; the sync pushes it out.
void Iconify(unsigned long window) {
    XIconifyWindow(GInput, window, DefaultScreen(GInput));
    XSync(GInput, False);
}

void AskToClose(unsigned long window) {
    // The ClientMessage is sent straight to the window with an empty event mask, so it reaches the
    // client that created the window.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(GInput, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(GInput, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(GInput, window, False, NoEventMask, &e);
    XSync(GInput, False);
}

bool Framed(unsigned long window) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    // A failed query counts as not framed. A window whose parent is not the root has been
    // reparented into a frame.
    if (!XQueryTree(GInput, window, &root, &parent, &children, &count)) return false;
    if (children) XFree(children);
    return parent != root;
}

bool HasFocus(unsigned long window) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(GInput, &focus, &revert);
    // Walks up from the focus window until it meets the window or reaches a child of the root; a
    // focus of None (0) or PointerRoot gives false.
    while (focus != 0 && focus != PointerRoot) {
        if (focus == window) return true;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(GInput, focus, &root, &parent, &children, &count)) return false;
        if (children) XFree(children);
        if (parent == root) return false;
        focus = parent;
    }
    return false;
}

std::string InputState() {
    Window focus = 0, root = 0, child = 0;
    int revert = 0, rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XGetInputFocus(GInput, &focus, &revert);
    XQueryPointer(GInput, DefaultRootWindow(GInput), &root, &child, &rx, &ry, &wx, &wy, &mask);
    std::string path;
    // From the root's child under the pointer down to the deepest window, each XQueryPointer names
    // the child that holds the pointer, and a child of 0 ends the path.
    for (Window w = child; w != 0;) {
        char* name = nullptr;
        XFetchName(GInput, w, &name);
        char id[64];
        std::snprintf(id, sizeof id, " > 0x%lx", static_cast<unsigned long>(w));
        path += id;
        if (name) {
            path += std::string(" \"") + name + "\"";
            XFree(name);
        }
        Window r = 0, c = 0;
        int a = 0, b = 0, cx = 0, cy = 0;
        unsigned m = 0;
        if (!XQueryPointer(GInput, w, &r, &c, &a, &b, &cx, &cy, &m)) break;
        w = c;
    }
    // Whether another client holds the pointer: a grab of our own is refused then.
    const int grab = XGrabPointer(GInput, DefaultRootWindow(GInput), False, ButtonPressMask, GrabModeAsync,
                                  GrabModeAsync, None, None, CurrentTime);
    if (grab == GrabSuccess) XUngrabPointer(GInput, CurrentTime);
    XSync(GInput, False);
    const char* grabText = grab == GrabSuccess      ? "free"
                           : grab == AlreadyGrabbed ? "grabbed by another client"
                           : grab == GrabFrozen     ? "frozen by another client's grab"
                                                    : "not grabbable";
    char text[200];
    std::snprintf(text, sizeof text, "X focus 0x%lx, pointer at %d,%d, buttons 0x%x, pointer %s, over",
                  static_cast<unsigned long>(focus), rx, ry, mask, grabText);
    return text + path;
}

namespace {
// The child of the root window that holds window, or 0.
Window TopLevelOf(Window window) {
    for (;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(GInput, window, &root, &parent, &children, &count)) return 0;
        if (children) XFree(children);
        // A parent of 0 also ends the walk, so a failed query cannot loop forever.
        if (parent == root || parent == 0) return window;
        window = parent;
    }
}
} // namespace

bool StackedAbove(unsigned long upper, unsigned long lower) {
    const Window a = TopLevelOf(upper), b = TopLevelOf(lower);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (a == 0 || b == 0 || !XQueryTree(GInput, DefaultRootWindow(GInput), &root, &parent, &children, &count))
        return false;
    // The root's children come bottom first.
    int at = -1, below = -1;
    // For example, children [desktop, B's frame, A's frame] give at = 2 and below = 1, so A is
    // stacked above B.
    for (unsigned i = 0; i < count; ++i) {
        if (children[i] == a) at = static_cast<int>(i);
        if (children[i] == b) below = static_cast<int>(i);
    }
    if (children) XFree(children);
    return at >= 0 && below >= 0 && at > below;
}

int ScreenWidth() {
    return DisplayWidth(GInput, DefaultScreen(GInput));
}

int ScreenHeight() {
    return DisplayHeight(GInput, DefaultScreen(GInput));
}

// Returns an empty vector when XGetImage fails, for example for a rectangle outside the screen.
// Each pixel is masked to its low 24 bits, row by row.
std::vector<uint32_t> Pixels(int x, int y, int width, int height) {
    std::vector<uint32_t> out;
    XImage* image = XGetImage(GInput, DefaultRootWindow(GInput), x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return out;
    out.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col)
            out.push_back(static_cast<uint32_t>(XGetPixel(image, col, row) & 0xFFFFFF));
    XDestroyImage(image);
    return out;
}

} // namespace xdisplay::xserver
