/*
 * Wraps system fonts as shared, read-only TFontFile handles that report glyph indexes and hand out
 * raw font tables. ForFont and ForCharacter each build a QRawFont and pass it to Make. Make
 * rejects faces that lack the listed TrueType tables and returns the live handle already made for
 * the same family/style key, using a process-wide registry of weak pointers. ForCharacter also
 * keeps the faces it has found alive, and remembers its answer for each character, weight and
 * slant. Both entry points return nullptr when the running application is not a QGuiApplication.
 */
#include "platform/ui/qt/FontFiles.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QRawFont>

#include <map>
#include <vector>

#include "platform/ui/qt/QtCanvas.h"

namespace plat {

// Holds the QRawFont so that the header declares only an opaque type and needs no Qt includes.
struct TFontFile::TImpl {
    QRawFont Raw;
};

namespace {

bool HasGuiApplication() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

String KeyOf(const QRawFont& raw) {
    return (raw.familyName() + QLatin1Char('/') + raw.styleName()).toStdString();
}

// All six tables must be present and non-empty. A face with only CFF outlines has no glyf or loca
// table, so it is refused.
bool HasTrueTypeOutlines(const QRawFont& raw) {
    return raw.isValid() && !raw.fontTable("glyf").isEmpty() && !raw.fontTable("loca").isEmpty() &&
           !raw.fontTable("head").isEmpty() && !raw.fontTable("hhea").isEmpty() &&
           !raw.fontTable("hmtx").isEmpty() && !raw.fontTable("maxp").isEmpty();
}

// One handle per face, however it was found.
std::map<String, std::weak_ptr<const TFontFile>>& Faces() {
    // Allocated and never freed, so the map can still be reached from code that runs during static
    // destruction at exit.
    static auto* faces = new std::map<String, std::weak_ptr<const TFontFile>>;
    return *faces;
}

} // namespace

// FKey is computed from FImpl after the move. This relies on FImpl being declared before FKey.
TFontFile::TFontFile(std::unique_ptr<TImpl> impl) : FImpl(std::move(impl)), FKey(KeyOf(FImpl->Raw)) {}

TFontFile::~TFontFile() = default;

std::shared_ptr<const TFontFile> TFontFile::Make(std::unique_ptr<TImpl> impl) {
    if (!HasTrueTypeOutlines(impl->Raw)) return nullptr;
    auto& faces = Faces();
    const String key = KeyOf(impl->Raw);
    // An entry whose handle has already expired falls through, and the new face overwrites it
    // below.
    if (auto it = faces.find(key); it != faces.end())
        if (auto face = it->second.lock()) return face;
    std::shared_ptr<const TFontFile> face(new TFontFile(std::move(impl)));
    faces[key] = face;
    return face;
}

std::shared_ptr<const TFontFile> TFontFile::ForFont(const TFontData& font) {
    if (!HasGuiApplication()) return nullptr;
    auto impl = std::make_unique<TImpl>();
    impl->Raw = QRawFont::fromFont(ToQFont(font));
    return Make(std::move(impl));
}

std::shared_ptr<const TFontFile> TFontFile::ForCharacter(char32_t c, bool bold, bool italic) {
    if (!HasGuiApplication()) return nullptr;
    // Every face asked for is kept for the process: a document's texts come back to the same few.
    static auto* found = new std::vector<std::shared_ptr<const TFontFile>>;
    static auto* answers = new std::map<std::tuple<char32_t, bool, bool>, std::shared_ptr<const TFontFile>>;
    const auto key = std::make_tuple(c, bold, italic);
    // Cached nullptr answers are returned as well, so a character no face covers is not searched
    // for again until the cache is cleared.
    if (auto it = answers->find(key); it != answers->end()) return it->second;
    std::shared_ptr<const TFontFile> result;
    // Faces found earlier are asked first whatever the weight and slant. A regular face found for
    // one character can therefore answer a later bold request.
    for (const auto& face : *found)
        if (face->GlyphIndex(c) != 0) {
            result = face;
            break;
        }
    if (result == nullptr) {
        // The families in the font database's order; a family without that style gives its
        // nearest face, which serves as well as any.
        for (const QString& family : QFontDatabase::families()) {
            QFont font(family);
            font.setBold(bold);
            font.setItalic(italic);
            auto impl = std::make_unique<TImpl>();
            impl->Raw = QRawFont::fromFont(font);
            // supportsCharacter filters families cheaply; the GlyphIndex check after Make confirms
            // that the handle returned (possibly an older one for the same key) really has the
            // glyph.
            if (!impl->Raw.isValid() || !impl->Raw.supportsCharacter(static_cast<uint>(c))) continue;
            if (auto face = Make(std::move(impl)); face != nullptr && face->GlyphIndex(c) != 0) {
                result = face;
                found->push_back(face);
                break;
            }
        }
    }
    // Texts without a face for some character ask again for every one of them.
    if (answers->size() > 65536) answers->clear();
    // When the cache passes 65536 entries it is dropped whole, not trimmed. The faces in found are
    // kept.
    answers->emplace(key, result);
    return result;
}

uint32_t TFontFile::GlyphIndex(char32_t c) const {
    const char32_t one[1] = {c};
    const QString text = QString::fromUcs4(one, 1);
    const QList<quint32> glyphs = FImpl->Raw.glyphIndexesForString(text);
    // Any result other than exactly one glyph counts as missing and gives 0.
    return glyphs.size() == 1 ? glyphs.front() : 0;
}

String TFontFile::Table(const char* tag) const {
    const QByteArray bytes = FImpl->Raw.fontTable(tag);
    // The size is passed explicitly, so zero bytes inside the table are kept.
    return String(bytes.constData(), static_cast<size_t>(bytes.size()));
}

} // namespace plat
