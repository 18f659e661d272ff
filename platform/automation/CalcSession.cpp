/*
 * Runs the spreadsheet helper as a child Python process on one end of a Unix socket pair and
 * exchanges length-prefixed frames of tagged values with it. TFrameWriter appends values after a
 * 4-byte slot that Finish fills with the body length, and TFrameReader walks an answer body,
 * throwing EOleException on truncation or an unknown tag. TCalcSession::Start spawns the helper
 * and reads its first answer, then Request and Call each send one frame and read exactly one
 * answer back. Any socket failure goes through Disconnected, which quits the session before
 * throwing, and Quit reaps the helper and kills the office's process group.
 */
#include "platform/automation/CalcSession.h"

#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/automation/CalcApplication.h"

extern char** environ;

namespace plat {

// dladdr on this function's own address gives the file of the loaded library, so the helper is
// found next to it, e.g. /opt/x/libauto.so gives /opt/x/calc_helper.py; without that the bare name
// is checked relative to the working directory.
String CalcHelperPath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&CalcHelperPath), &info) == 0 || info.dli_fname == nullptr)
        return "calc_helper.py";
    return (std::filesystem::path(info.dli_fname).parent_path() / "calc_helper.py").string();
}

namespace calc {

namespace {

// An absolute path, because posix_spawn does not search PATH.
constexpr const char* kPython = "/usr/bin/python3";
// The helper itself gives up on the office after 60 s.
constexpr int kStartTimeoutMs = 90'000;
// A save of a large workbook is the slowest request.
constexpr int kRequestTimeoutMs = 600'000;
// The helper waits up to 10 s for the office to end before it kills it.
constexpr int kQuitTimeoutMs = 30'000;

const String kServer = "Excel.Application";

// Raw bytes in host byte order and width, which the helper must read the same way.
template <typename T> void Put(String& s, T v) {
    s.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// Reads values one after another from a frame body; FPos only moves forward, and every read is
// bounds-checked by Need first.
class TFrameReader {
public:
    explicit TFrameReader(String data) : FData(std::move(data)) {}
    bool AtEnd() const { return FPos >= FData.size(); }
    Variant Value() {
        // A tag outside the enum matches no case and reaches Bad below.
        switch (static_cast<TTag>(Take<Byte>())) {
        case TTag::Empty:
            return Variant();
        case TTag::Bool:
            return Variant(Take<Byte>() != 0);
        case TTag::Int:
            return Variant(Take<int32_t>());
        case TTag::Double:
            return Variant(Take<double>());
        case TTag::String: {
            const uint32_t n = Take<uint32_t>();
            Need(n);
            String s = FData.substr(FPos, n);
            FPos += n;
            return Variant(std::move(s));
        }
        case TTag::Array: {
            const uint32_t rows = Take<uint32_t>(), cols = Take<uint32_t>();
            // Every element takes at least its tag byte.
            if (cols != 0 && rows > (FData.size() - FPos) / cols) Bad();
            // Bounds are 1-based and elements arrive row by row; each element is read through
            // Value, so an element may itself be an array.
            Variant a = VarArrayCreate({1, Integer(rows), 1, Integer(cols)}, varVariant);
            for (uint32_t r = 1; r <= rows; ++r)
                for (uint32_t c = 1; c <= cols; ++c)
                    a.PutElement({Integer(r), Integer(c)}, Value());
            return a;
        }
        }
        Bad();
    }

private:
    template <typename T> T Take() {
        Need(sizeof(T));
        T v;
        std::memcpy(&v, FData.data() + FPos, sizeof v);
        FPos += sizeof v;
        return v;
    }
    // Written as a subtraction so FPos + n cannot overflow; FPos never passes the end.
    void Need(size_t n) {
        if (FData.size() - FPos < n) Bad();
    }
    [[noreturn]] void Bad() {
        throw EOleException("The spreadsheet helper sent a malformed answer", RPC_E_DISCONNECTED, kServer);
    }
    const String FData;
    size_t FPos = 0;
};

// Polls every 20 ms; true once the child is reaped or waitpid fails for a reason other than EINTR
// (such as no such child), false when the time runs out.
bool WaitExit(pid_t pid, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const pid_t r = waitpid(pid, nullptr, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace

// ---------------------------------------------------------------- TFrameWriter
void TFrameWriter::Int(Integer v) {
    Tag(TTag::Int);
    Put(FData, static_cast<int32_t>(v));
}

void TFrameWriter::Double(double v) {
    Tag(TTag::Double);
    Put(FData, v);
}

// A uint32 length followed by the bytes, without a terminator.
void TFrameWriter::Str(std::string_view v) {
    Tag(TTag::String);
    Put(FData, static_cast<uint32_t>(v.size()));
    FData.append(v);
}

void TFrameWriter::ArrayHeader(Cardinal rows, Cardinal cols) {
    Tag(TTag::Array);
    Put(FData, static_cast<uint32_t>(rows));
    Put(FData, static_cast<uint32_t>(cols));
}

void TFrameWriter::Value(const Variant& v) {
    // Strings and Booleans are matched before VarIsOrdinal, so a Boolean keeps its Bool tag.
    switch (v.Type()) {
    case varEmpty:
    case varNull:
        return Empty();
    case varBoolean:
        return Bool(v.AsBoolean());
    case varString:
    case varOleStr:
        return Str(v.AsString());
    default:
        break;
    }
    // Integers outside 32 bits go as Double, e.g. 5'000'000'000 is sent as 5e9.
    if (VarIsOrdinal(v)) {
        const Int64 i = v.AsInt64();
        if (i >= INT32_MIN && i <= INT32_MAX) return Int(static_cast<Integer>(i));
        return Double(static_cast<double>(i));
    }
    if (VarIsFloat(v) || v.Type() == varDate) return Double(v.AsDouble());
    throw EOleException("A value of type " + VarTypeAsText(v.Type()) + " cannot be passed to the spreadsheet",
                        DISP_E_TYPEMISMATCH, kServer);
}

// True becomes Double 1.0, 7 becomes Double 7.0, and "" becomes Empty; anything else is encoded as
// by Value.
void TFrameWriter::CellValue(const Variant& v) {
    if (VarIsStr(v)) {
        const String s = v.AsString();
        return s.empty() ? Empty() : Str(s);
    }
    if (v.Type() == varBoolean || VarIsOrdinal(v)) return Double(v.AsDouble());
    Value(v);
}

// The stored length excludes the 4-byte prefix itself; the returned reference lives only as long
// as the writer.
const String& TFrameWriter::Finish() {
    const uint32_t n = static_cast<uint32_t>(FData.size() - 4);
    std::memcpy(FData.data(), &n, 4);
    return FData;
}

// ---------------------------------------------------------------- TCalcSession
std::shared_ptr<TCalcSession> TCalcSession::Start(String& whyNot) {
    const String helper = CalcHelperPath();
    // The helper and interpreter are checked first so the caller gets a specific reason instead of
    // a bare spawn or timeout error.
    if (access(helper.c_str(), R_OK) != 0) {
        whyNot = "The spreadsheet helper " + helper + " is missing";
        return nullptr;
    }
    if (access(kPython, X_OK) != 0) {
        whyNot = String(kPython) + " is not installed (the spreadsheet helper runs with it)";
        return nullptr;
    }
    int sv[2];
    // SOCK_CLOEXEC keeps the parent's end out of the child; dup2 clears the flag on the copies at
    // 0 and 1, so the helper gets its end as stdin and stdout.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        whyNot = String("Cannot create a socket for the spreadsheet helper: ") + std::strerror(errno);
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, sv[1], 0);
    posix_spawn_file_actions_adddup2(&actions, sv[1], 1);
    // Isolated mode: no PYTHON* variables or user site packages change what the helper runs.
    const char* argv[] = {kPython, "-I", helper.c_str(), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, kPython, &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's end so that, once the helper exits, recv sees end of file
    // instead of waiting forever.
    close(sv[1]);
    if (rc != 0) {
        close(sv[0]);
        whyNot = String("Cannot start ") + kPython + ": " + std::strerror(rc);
        return nullptr;
    }
    // Plain new because the constructor is private.
    std::shared_ptr<TCalcSession> s(new TCalcSession());
    s->FSocket = sv[0];
    s->FHelper = pid;
    try {
        // The first answer is an ok flag, then either the reason text or the office's process
        // group id.
        TFrameReader answer(s->ReceiveFrame(kStartTimeoutMs));
        const Variant ok = answer.Value(), value = answer.Value();
        if (ok.Type() != varBoolean || !ok.AsBoolean()) {
            whyNot = VarToStr(value);
            s->Quit();
            return nullptr;
        }
        s->FOfficeGroup = value.AsInteger();
        return s;
    } catch (const Exception& e) {
        whyNot = e.what();
        s->Quit();
        return nullptr;
    }
}

// Loops over partial sends; MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of
// SIGPIPE.
void TCalcSession::SendAll(const String& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = send(FSocket, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            Disconnected(String("the spreadsheet helper stopped reading (") + std::strerror(errno) + ")");
        }
        done += static_cast<size_t>(n);
    }
}

// Reads the 4-byte length, then exactly that many bytes, e.g. length 10 makes want 14, so no byte
// of a following frame is consumed; one deadline covers the whole frame.
String TCalcSession::ReceiveFrame(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    String buf;
    size_t want = 4;
    bool haveLength = false;
    char chunk[65536];
    while (buf.size() < want) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) Disconnected("the spreadsheet helper did not answer in time");
        pollfd p{FSocket, POLLIN, 0};
        const int pr = poll(&p, 1, static_cast<int>(left.count()));
        if (pr < 0 && errno == EINTR) continue;
        // A poll timeout loops back so the deadline check above raises the error.
        if (pr <= 0) continue;
        const ssize_t n = recv(FSocket, chunk, std::min(sizeof chunk, want - buf.size()), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Disconnected("the spreadsheet helper has ended");
        buf.append(chunk, static_cast<size_t>(n));
        if (!haveLength && buf.size() == 4) {
            uint32_t len;
            std::memcpy(&len, buf.data(), 4);
            haveLength = true;
            want = 4 + size_t(len);
            buf.reserve(want);
        }
    }
    return buf.substr(4);
}

// Quit runs first, so later calls on this session fail in CheckRunning rather than touching a
// closed socket.
void TCalcSession::Disconnected(const String& why) {
    Quit();
    throw EOleException("The spreadsheet application is not available: " + why, RPC_E_DISCONNECTED, kServer);
}

void TCalcSession::CheckRunning() const {
    if (FSocket < 0) throw EOleException("The spreadsheet application has quit", RPC_E_DISCONNECTED, kServer);
}

Variant TCalcSession::Request(TFrameWriter& frame) {
    CheckRunning();
    SendAll(frame.Finish());
    TFrameReader answer(ReceiveFrame(kRequestTimeoutMs));
    const Variant ok = answer.Value();
    // The answer may hold only the ok flag, in which case Empty is returned.
    Variant value = answer.AtEnd() ? Variant() : answer.Value();
    if (ok.Type() != varBoolean)
        throw EOleException("The spreadsheet helper sent a malformed answer", RPC_E_DISCONNECTED, kServer);
    // A refusal carries its reason text as the value.
    if (!ok.AsBoolean()) throw EOleException(VarToStr(value), DISP_E_EXCEPTION, kServer);
    return value;
}

Variant TCalcSession::Call(std::string_view verb, const std::vector<Variant>& args) {
    TFrameWriter f;
    f.Str(verb);
    for (const Variant& a : args)
        f.Value(a);
    return Request(f);
}

void TCalcSession::Quit() noexcept {
    // FSocket is -1 after the first quit, which makes later calls do nothing.
    if (FSocket < 0) return;
    const int socket = FSocket;
    try {
        TFrameWriter f;
        f.Str("quit");
        const String& data = f.Finish();
        // One best-effort send; a short write skips the wait for an answer.
        if (send(socket, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size())) {
            // Waits for the answer, which comes once the office has ended or been killed.
            pollfd p{socket, POLLIN, 0};
            if (poll(&p, 1, kQuitTimeoutMs) > 0) {
                char c[256];
                // Drains what has arrived without blocking; the contents are not inspected.
                while (recv(socket, c, sizeof c, MSG_DONTWAIT) > 0) {
                }
            }
        }
    } catch (...) {
    }
    // Marked as quit before closing so nothing uses the descriptor after close.
    FSocket = -1;
    close(socket);
    Documents.clear();
    if (FHelper > 0) {
        // Closing the socket ends the helper's loop, which stops its office on the way out.
        if (!WaitExit(FHelper, 15'000)) {
            kill(FHelper, SIGKILL);
            waitpid(FHelper, nullptr, 0);
        }
        FHelper = -1;
    }
    // Whatever is left of the office's process group goes with it.
    if (FOfficeGroup > 1) {
        kill(-FOfficeGroup, SIGKILL);
        FOfficeGroup = -1;
    }
}

} // namespace calc
} // namespace plat
