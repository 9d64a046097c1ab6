#pragma once
// Decompression of MOBI text records: stored, PalmDOC (an LZ77 variant over
// bytes) or HUFF/CDIC (a Huffman code whose symbols are dictionary phrases,
// which may themselves be Huffman-coded). One decompressor is made per book
// from the compression byte of record 0 and decodes one whole record at a
// time; the book layer cuts what it returns to the text record size.
#include <QByteArray>
#include <QList>
#include <array>
#include <cstdint>
#include <memory>

#include "formats/mobi/MobiBytes.h"

namespace wf {

struct MobiBook;

enum : uint32_t {
    kMobiCompressionNone = 1,
    kMobiCompressionPalmDOC = 2,
    kMobiCompressionHuff = 72,  // 'H', the low byte of the HUFF/CDIC value 0x4448
};

// A record never decodes to more than these; what would come after is dropped.
inline constexpr qsizetype kPalmDocOutputSize = 8192;
inline constexpr qsizetype kHuffOutputSize = 4096;
// Phrases may nest this deep; one level more is a corrupt book.
inline constexpr uint32_t kHuffMaxDepth = 32;
// Codes decoded per record, all nesting levels together. Phrases are decoded
// again each time they occur, so a dictionary of phrases that expand into
// many empty phrases could otherwise keep one record busy for ever.
inline constexpr uint32_t kHuffMaxCodesPerRecord = 1u << 20;
// Codes decoded for a whole text, per byte it may hold. A real dictionary's
// phrases each give at least a byte, so a text needs fewer codes than it
// has bytes; without this, a book of many records that each stop just short
// of their own budget would still take minutes.
inline constexpr uint64_t kHuffCodesPerTextByte = 4;

struct MobiDecompressor {
    MobiBook* book = nullptr;
    // 1 after creation; 0 once the HUFF tables could not be loaded or a
    // record met a corrupt code or ran out of codes to decode. A corrupt
    // code ends its own record, the next record is decoded afresh; whoever
    // must know that every record decoded whole checks this after each.
    uint32_t ok = 1;
    uint32_t type = 0;

    // HUFF/CDIC only.
    bool tablesLoaded = false;
    QList<QByteArray> cdicList;
    uint32_t codeWidth = 0;
    std::array<uint32_t, 256> lookup{};
    std::array<uint32_t, 64> codeRanges{};  // (lowest, highest) for code lengths 1..32
    QByteArray output;                      // reused for every record
    uint32_t codesLeft = 0;                 // budget of the record being decoded
    // Budget of the text being assembled, all records together; whoever
    // assembles a text sets it. Records decode nothing once it is spent.
    uint64_t textCodesLeft = UINT64_MAX;
};

// The codes a text of at most textBytes bytes may take to decode.
uint64_t mobiHuffTextBudget(uint64_t textBytes);

// 1 and 2 make a plain decompressor, 0x48 a HUFF/CDIC one whose tables are
// loaded from the book (when book is null or loading fails, the decompressor
// exists with ok reset and decodes nothing); any other byte answers null.
std::unique_ptr<MobiDecompressor> mobiDecompressorCreate(uint8_t compression, MobiBook* book);

// One whole record decoded. An empty result for an unknown type or a HUFF
// decompressor without tables. A HUFF record decodes within its own budget
// and what is left of the text's, and spends the latter.
QByteArray mobiDecompress(MobiDecompressor& decompressor, MobiBytes record);

// One whole record decoded onto the end of out, of which at most `most`
// bytes are kept (the text record size); answers how many were appended.
// Books are assembled this way, without a buffer per record.
qsizetype mobiDecompressAppend(MobiDecompressor& decompressor, MobiBytes record, QByteArray& out, qsizetype most);

// PalmDOC: the output so far when a unit runs past the record's end or a
// back-reference points before the start of the output.
QByteArray palmDocDecompress(MobiBytes input);
// The same into a buffer of kPalmDocOutputSize bytes; answers the length.
qsizetype palmDocDecompressTo(MobiBytes input, uint8_t* out);

// Reads record 0's HUFF index and count, the HUFF record and the CDIC records
// that follow it, and loads the tables. False (and ok reset) on any failure.
bool mobiHuffInit(MobiDecompressor& decompressor, MobiBook& book);
// The loading step of mobiHuffInit over records already read.
bool mobiHuffLoad(MobiDecompressor& decompressor, const QByteArray& huff, const QList<QByteArray>& cdics);

// Appends the decoding of one bit string at the given nesting depth to the
// decompressor's output. False when decoding must end for the whole record
// (a corrupt code, a bad table value, too deep a nesting, the output full or
// the record's budget spent); all but a full output also reset ok.
bool huffDecode(MobiDecompressor& decompressor, MobiBytes input, uint32_t depth);

} // namespace wf
