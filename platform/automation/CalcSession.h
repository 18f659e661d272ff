#pragma once
// The conversation with calc_helper.py: one helper process per application object, requests
// and answers as frames of typed values over a socket on the helper's stdin and stdout.
// Private to the automation library.

#include <sys/types.h>

#include <memory>
#include <vector>

#include "platform/automation/ComObj.h"

namespace plat::calc {

// Value tags of the frames; calc_helper.py reads the same.
enum class TTag : Byte { Empty = 0, Bool = 1, Int = 2, Double = 3, String = 4, Array = 5 };

// Builds one frame: its length is filled in by Finish.
class TFrameWriter {
public:
    TFrameWriter() { FData.resize(4); }
    void Empty() { Tag(TTag::Empty); }
    void Bool(bool v) {
        Tag(TTag::Bool);
        FData.push_back(v ? 1 : 0);
    }
    void Int(Integer v);
    void Double(double v);
    void Str(std::string_view v);
    void ArrayHeader(Cardinal rows, Cardinal cols);
    // Room for n more bytes, so that a large array is not copied as the frame grows.
    void Reserve(size_t n) { FData.reserve(FData.size() + n); }
    // A scalar Variant: Empty and Null as Empty, ordinals that fit 32 bits as Int, other numbers,
    // Currency and dates as Double, texts as String. Arrays and objects raise EOleException.
    void Value(const Variant& v);
    // A cell of a Value put: as Value, but "" is Empty and Booleans and integers are numbers.
    void CellValue(const Variant& v);
    const String& Finish();

private:
    void Tag(TTag t) { FData.push_back(static_cast<char>(t)); }
    void Raw(const void* p, size_t n) { FData.append(static_cast<const char*>(p), n); }
    String FData;
};

class TCalcSession {
public:
    // Starts the helper and waits for its office; nullptr with the reason in whyNot.
    static std::shared_ptr<TCalcSession> Start(String& whyNot);
    ~TCalcSession() { Quit(); }
    TCalcSession(const TCalcSession&) = delete;
    TCalcSession& operator=(const TCalcSession&) = delete;

    // Sends a request whose values the caller wrote after the verb and waits for the answer.
    // The server's refusal raises EOleException with its reason; a helper that is gone raises
    // EOleException (RPC_E_DISCONNECTED).
    Variant Request(TFrameWriter& frame);
    // A request of plain values.
    Variant Call(std::string_view verb, const std::vector<Variant>& args);

    // Closes the documents and ends the office and the helper (killed after a grace time).
    // Idempotent, never raises.
    void Quit() noexcept;
    bool HasQuit() const { return FSocket < 0; }
    // Raises EOleException when the application has quit.
    void CheckRunning() const;

    // Open workbooks in the order they were added; the last is the active one.
    std::vector<Integer> Documents;

private:
    TCalcSession() = default;
    void SendAll(const String& data);
    String ReceiveFrame(int timeoutMs);
    [[noreturn]] void Disconnected(const String& why);
    int FSocket = -1;
    pid_t FHelper = -1;
    pid_t FOfficeGroup = -1;
};

} // namespace plat::calc
