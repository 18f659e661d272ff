#pragma once
// Text out of UTF-8 into another encoding named as XML and the IANA registry name them
// ("windows-1252", "ISO-8859-1", "UTF-16"), over ICU.

#include <memory>
#include <string_view>

#include "platform/runtime/System.h"

namespace plat {

// Converts UTF-8 text piece by piece into one encoding. A character the encoding cannot hold
// becomes an XML decimal character reference ("&#937;"); ill-formed UTF-8 becomes U+FFFD first.
// Each piece stands on its own (a stateful encoding returns to its initial state at the end of
// it), so pieces may be stored apart and joined in another order. An encoding whose documents
// start with a byte-order mark (UTF-16, UTF-32) gets it once, before the first piece.
class TTextTranscoder {
public:
    // EConvertError for a name ICU does not know.
    explicit TTextTranscoder(std::string_view encodingName);
    ~TTextTranscoder();
    TTextTranscoder(const TTextTranscoder&) = delete;
    TTextTranscoder& operator=(const TTextTranscoder&) = delete;

    // ICU's canonical name of the encoding.
    const String& CanonicalName() const { return FName; }
    // UTF-8 itself: pieces need no conversion.
    bool IsUtf8() const { return FUtf8; }
    // Appends the encoded piece to out.
    void Convert(std::string_view utf8, String& out);

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
    String FName;
    String FMark; // the byte-order mark still to write
    bool FUtf8 = false;
};

} // namespace plat
