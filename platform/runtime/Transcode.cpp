// UTF-8 into a named encoding through an ICU converter with the XML escape callback.

#include "platform/runtime/Transcode.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>

#include <vector>

#include "platform/runtime/SysUtils.h"

namespace plat {

struct TTextTranscoder::TImpl {
    UConverter* Converter = nullptr;
    std::vector<UChar> Wide;
    ~TImpl() {
        if (Converter != nullptr) ucnv_close(Converter);
    }
};

TTextTranscoder::TTextTranscoder(std::string_view encodingName) : FImpl(std::make_unique<TImpl>()) {
    const String name(encodingName);
    UErrorCode status = U_ZERO_ERROR;
    UConverter* probe = name.empty() ? nullptr : ucnv_open(name.c_str(), &status);
    if (probe == nullptr || U_FAILURE(status)) {
        if (probe != nullptr) ucnv_close(probe);
        throw EConvertError("Unknown text encoding '" + name + "'");
    }
    status = U_ZERO_ERROR;
    FName = ucnv_getName(probe, &status);
    FUtf8 = FName == "UTF-8";
    // ICU's "UTF-16" and "UTF-32" put a byte-order mark in front of every piece; write big-endian
    // pieces with one mark in front of the first instead.
    if (FName == "UTF-16" || FName == "UTF-32") {
        ucnv_close(probe);
        status = U_ZERO_ERROR;
        const bool sixteen = FName == "UTF-16";
        probe = ucnv_open(sixteen ? "UTF-16BE" : "UTF-32BE", &status);
        if (probe == nullptr || U_FAILURE(status)) {
            if (probe != nullptr) ucnv_close(probe);
            throw EConvertError("Unknown text encoding '" + name + "'");
        }
        FMark = sixteen ? String("\xFE\xFF", 2) : String("\x00\x00\xFE\xFF", 4);
    }
    FImpl->Converter = probe;
    status = U_ZERO_ERROR;
    ucnv_setFromUCallBack(FImpl->Converter, UCNV_FROM_U_CALLBACK_ESCAPE, UCNV_ESCAPE_XML_DEC, nullptr, nullptr,
                          &status);
}

TTextTranscoder::~TTextTranscoder() = default;

void TTextTranscoder::Convert(std::string_view utf8, String& out) {
    if (!FMark.empty()) {
        out += FMark;
        FMark.clear();
    }
    if (utf8.empty()) return;
    if (FUtf8) {
        out.append(utf8);
        return;
    }
    // To UTF-16 first; ill-formed sequences become U+FFFD.
    auto& wide = FImpl->Wide;
    wide.resize(utf8.size() + 1);
    int32_t wideLength = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(wide.data(), static_cast<int32_t>(wide.size()), &wideLength, utf8.data(),
                         static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) throw EConvertError("Text cannot be converted to " + FName);
    // A reference "&#1114111;" is 10 bytes for one unit; four-byte encodings give 4 a unit.
    const size_t start = out.size();
    out.resize(start + static_cast<size_t>(wideLength) * 10 + 16);
    char* target = out.data() + start;
    char* const targetLimit = out.data() + out.size();
    const UChar* source = wide.data();
    status = U_ZERO_ERROR;
    ucnv_fromUnicode(FImpl->Converter, &target, targetLimit, &source, wide.data() + wideLength, nullptr, true,
                     &status);
    if (U_FAILURE(status)) {
        out.resize(start);
        ucnv_resetFromUnicode(FImpl->Converter);
        throw EConvertError("Text cannot be converted to " + FName);
    }
    out.resize(static_cast<size_t>(target - out.data()));
}

} // namespace plat
