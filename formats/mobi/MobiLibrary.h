#pragma once
// What we ask of the MOBI library (libmobi): loading a book from the stream
// of our own reader's handle and the raw markup it rebuilds for KF8 books,
// with the place a KF8 link points at. The library loads the whole file into
// memory; the markup it would build is refused when its text would outgrow
// what the file can honestly hold, or when that text is HUFF/CDIC-compressed
// and does not decode within our own decoder's bounds: the library's decoder
// has none, and a small crafted dictionary keeps it busy for ever.
#include <QByteArray>
#include <cstdint>
#include <memory>
#include <optional>

#include <mobi.h>

namespace wf {

struct MobiHandle;

struct MobiRawmlFree {
    void operator()(MOBIRawml* rawml) const { mobi_free_rawml(rawml); }
};
using MobiRawmlPtr = std::unique_ptr<MOBIRawml, MobiRawmlFree>;

class MobiLibraryBook {
public:
    // The book of the handle as the library reads it, or nullptr when it
    // cannot. The handle's stream is rewound and read under its lock.
    static std::unique_ptr<MobiLibraryBook> load(MobiHandle* handle);
    ~MobiLibraryBook();
    MobiLibraryBook(const MobiLibraryBook&) = delete;
    MobiLibraryBook& operator=(const MobiLibraryBook&) = delete;

    MOBIData* data() const { return m_data; }
    // The format version of the part the library reads (8 for KF8, also the
    // KF8 part of a combined book).
    size_t fileVersion() const;
    // The markup parts, flow parts and indexes, with links left as the book
    // writes them; nullptr when the library cannot build them or its text
    // is not decoded safely (textDecodesWithinBounds).
    MobiRawmlPtr parseRawml() const;
    // Whether every text record of the part the library reads decodes with
    // our own decompressor, whole and within its work budget. Only HUFF/CDIC
    // text is decoded for this; other text always passes.
    bool textDecodesWithinBounds() const;

private:
    MobiLibraryBook(MOBIData* data, uint64_t textCap) : m_data(data), m_textCap(textCap) {}
    bool textFits() const;

    MOBIData* m_data = nullptr;
    uint64_t m_textCap = 0;
};

// Where "kindle:pos:fid:F:off:O" points: F is the number of an entry of the
// fragment index, O a byte offset from that fragment's place in the text.
// The answer is the markup part (its uid, the file number of the skeleton
// index) and the byte offset inside that part. Nothing when the indexes
// do not hold F or the place lies before every part.
struct MobiLinkLocation {
    size_t part = 0;
    uint64_t offset = 0;
};
std::optional<MobiLinkLocation> mobiGetLinkLocation(const MOBIRawml* rawml, uint64_t posFid, uint64_t posOff);

// Whether a resource record of a KF8 book is an embedded font ("FONT").
bool mobiIsFontRecord(const QByteArray& record);
// The font an embedded font record holds, with its compression and
// obfuscation undone; null when the record is damaged or claims more than
// kMobiMostFontBytes.
QByteArray mobiDecodeFontRecord(const QByteArray& record);
inline constexpr qsizetype kMobiMostFontBytes = 32 << 20;

} // namespace wf
