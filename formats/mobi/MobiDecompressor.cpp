#include "formats/mobi/MobiDecompressor.h"

#include "formats/mobi/MobiReader.h"

#include <algorithm>
#include <cstring>

namespace wf {

std::unique_ptr<MobiDecompressor> mobiDecompressorCreate(uint8_t compression, MobiBook* book)
{
    auto decompressor = std::make_unique<MobiDecompressor>();
    decompressor->book = book;
    decompressor->ok = 1;
    switch (compression) {
    case 1:
    case 2:
        decompressor->type = compression;
        return decompressor;
    case 0x48:
        decompressor->type = kMobiCompressionHuff;
        if (!book || !mobiHuffInit(*decompressor, *book))
            decompressor->ok = 0;
        return decompressor;
    default:
        return nullptr;
    }
}

QByteArray mobiDecompress(MobiDecompressor& decompressor, MobiBytes record)
{
    switch (decompressor.type) {
    case kMobiCompressionNone:
        return record.toByteArray();
    case kMobiCompressionPalmDOC:
        return palmDocDecompress(record);
    case kMobiCompressionHuff: {
        if (!decompressor.tablesLoaded)
            return QByteArray();
        decompressor.output.clear();
        const uint32_t budget = uint32_t(std::min<uint64_t>(kHuffMaxCodesPerRecord, decompressor.textCodesLeft));
        if (budget == 0) {
            decompressor.ok = 0;
            return QByteArray();
        }
        decompressor.output.reserve(kHuffOutputSize);
        decompressor.codesLeft = budget;
        huffDecode(decompressor, record, 0);
        decompressor.textCodesLeft -= budget - decompressor.codesLeft;
        return decompressor.output;
    }
    default:
        return QByteArray();
    }
}

uint64_t mobiHuffTextBudget(uint64_t textBytes)
{
    if (textBytes > UINT64_MAX / kHuffCodesPerTextByte)
        return UINT64_MAX;
    return std::max<uint64_t>(kHuffMaxCodesPerRecord, kHuffCodesPerTextByte * textBytes);
}

qsizetype mobiDecompressAppend(MobiDecompressor& decompressor, MobiBytes record, QByteArray& out, qsizetype most)
{
    const qsizetype before = out.size();
    if (most <= 0)
        return 0;
    if (decompressor.type == kMobiCompressionPalmDOC) {
        // Decoded in place at the end of out: room for a whole record, then
        // cut to what the record may contribute.
        if (out.capacity() - before < kPalmDocOutputSize)
            out.reserve(std::max<qsizetype>(before + kPalmDocOutputSize, before + before / 2));
        out.resize(before + kPalmDocOutputSize);
        const qsizetype n = palmDocDecompressTo(record, reinterpret_cast<uint8_t*>(out.data()) + before);
        out.resize(before + std::min(n, most));
        return out.size() - before;
    }
    const QByteArray whole = mobiDecompress(decompressor, record);
    out.append(whole.constData(), std::min(whole.size(), most));
    return out.size() - before;
}

QByteArray palmDocDecompress(MobiBytes input)
{
    QByteArray result(kPalmDocOutputSize, Qt::Uninitialized);
    result.truncate(palmDocDecompressTo(input, reinterpret_cast<uint8_t*>(result.data())));
    return result;
}

qsizetype palmDocDecompressTo(MobiBytes input, uint8_t* out)
{
    qsizetype outLen = 0;
    const uint8_t* in = input.data();
    const uint64_t n = input.size();
    uint64_t i = 0;
    // Copies go eight bytes at a time where the output has room for sixteen
    // more bytes and the input for eight: what they write past the unit's
    // end is written over by the units after it, or cut off at the end.
    constexpr qsizetype kRoomedOutput = kPalmDocOutputSize - 16;
    const auto copy8 = [](uint8_t* to, const uint8_t* from) {
        uint64_t v;
        std::memcpy(&v, from, 8);
        std::memcpy(to, &v, 8);
    };

    // A unit that ends exactly on the record's last byte is whole and is
    // decoded; only one that needs bytes beyond the record stops decoding.
    while (i < n && outLen < kPalmDocOutputSize) {
        const uint8_t b = in[i++];
        if (b >= 0x01 && b <= 0x08) {
            if (b > n - i)
                break;
            if (outLen <= kRoomedOutput && i + 8 <= n) {
                copy8(out + outLen, in + i);
                outLen += b;
            } else {
                const qsizetype count = std::min<qsizetype>(b, kPalmDocOutputSize - outLen);
                std::memcpy(out + outLen, in + i, size_t(count));
                outLen += count;
            }
            i += b;
        } else if (b < 0x80) {
            out[outLen++] = b;
        } else if (b < 0xC0) {
            if (i >= n)
                break;
            const uint8_t c = in[i++];
            const uint32_t distance = ((uint32_t(b & 0x3F) << 8) | c) >> 3;
            const uint32_t length = (c & 7u) + 3;
            if (distance == 0 || distance > uint64_t(outLen))
                break;
            const uint8_t* source = out + outLen - distance;
            if (distance >= 8 && outLen <= kRoomedOutput) {
                // The second eight bytes may come from the first: they are
                // written before they are read, as the unit means.
                copy8(out + outLen, source);
                copy8(out + outLen + 8, source + 8);
                outLen += length;
                continue;
            }
            // Byte by byte: a copy may overlap the output it is producing.
            const qsizetype count = std::min<qsizetype>(length, kPalmDocOutputSize - outLen);
            for (qsizetype k = 0; k < count; ++k)
                out[outLen + k] = source[k];
            outLen += count;
        } else {
            out[outLen++] = ' ';
            if (outLen < kPalmDocOutputSize)
                out[outLen++] = b ^ 0x80;
        }
    }
    return outLen;
}

bool mobiHuffLoad(MobiDecompressor& decompressor, const QByteArray& huff, const QList<QByteArray>& cdics)
{
    decompressor.tablesLoaded = false;
    const MobiBytes h(huff);
    if (cdics.isEmpty() || !h.matches(0, "HUFF"))
        return false;
    const MobiBytes first(cdics.first());
    if (!first.matches(0, "CDIC"))
        return false;
    const auto width = first.be32(12);
    const auto lookupOffset = h.be32(16);
    const auto rangeOffset = h.be32(20);
    if (!width || !lookupOffset || !rangeOffset)
        return false;
    const auto lookup = h.slice(*lookupOffset, 256 * 4);
    const auto ranges = h.slice(*rangeOffset, 64 * 4);
    if (!lookup || !ranges)
        return false;
    for (uint32_t k = 0; k < 256; ++k)
        decompressor.lookup[k] = *lookup->le32(4 * k);
    for (uint32_t k = 0; k < 64; ++k)
        decompressor.codeRanges[k] = *ranges->le32(4 * k);
    decompressor.codeWidth = *width;
    decompressor.cdicList = cdics;
    decompressor.tablesLoaded = true;
    return true;
}

bool mobiHuffInit(MobiDecompressor& decompressor, MobiBook& book)
{
    decompressor.cdicList.clear();
    decompressor.tablesLoaded = false;
    const auto record0 = palmReadRecord(book.database, 0);
    // The HUFF index and count are the last fields read; a shorter record 0
    // has no HUFF tables to speak of.
    const MobiBytes r0 = record0 ? MobiBytes(*record0) : MobiBytes();
    const auto index = r0.be32(112);
    const auto count = r0.be32(116);
    bool loaded = false;
    if (index && count && *count >= 2) {
        const auto huff = palmReadRecord(book.database, *index);
        QList<QByteArray> cdics;
        bool complete = bool(huff);
        // Each CDIC record must exist in the list, so the count cannot make
        // this loop run past the (at most 65,535) records of the file.
        for (uint64_t k = 1; complete && k < *count; ++k) {
            const uint64_t at = uint64_t(*index) + k;
            const auto cdic = at < book.database.recordCount ? palmReadRecord(book.database, uint32_t(at))
                                                             : std::nullopt;
            if (!cdic)
                complete = false;
            else
                cdics.append(*cdic);
        }
        loaded = complete && mobiHuffLoad(decompressor, *huff, cdics);
    }
    if (!loaded) {
        decompressor.cdicList.clear();
        decompressor.tablesLoaded = false;
        decompressor.ok = 0;
    }
    return loaded;
}

namespace {

// 32 bits from bit position pos (most significant bit of the first byte
// first); bits past the input read as zero, so a code needs no alignment and
// may be peeked at the very end of the input.
inline uint32_t peek32(const uint8_t* data, uint64_t size, uint64_t pos)
{
    const uint64_t byte = pos >> 3;
    uint64_t window = 0;
    for (uint64_t k = 0; k < 5; ++k) {
        window <<= 8;
        if (byte + k < size)
            window |= data[byte + k];
    }
    return uint32_t(window >> (8 - (pos & 7)));
}

} // namespace

bool huffDecode(MobiDecompressor& d, MobiBytes input, uint32_t depth)
{
    if (depth > kHuffMaxDepth || !d.tablesLoaded) {
        d.ok = 0;
        return false;
    }
    // A shift by the code width must stay inside 32 bits.
    if (d.codeWidth >= 32) {
        d.ok = 0;
        return false;
    }
    // Only the input's own bits are codes: the zero bits past it serve the
    // 32-bit peek, and decoding them would add phrases that are not in the
    // text (in the middle of it, for a nested phrase).
    const uint64_t limit = input.size() * 8;
    uint64_t pos = 0;
    while (pos < limit) {
        if (d.output.size() >= kHuffOutputSize)
            return false;
        if (d.codesLeft == 0) {
            d.ok = 0;  // no real record needs this many: a hostile dictionary
            return false;
        }
        --d.codesLeft;

        const uint32_t x = peek32(input.data(), input.size(), pos);
        const uint32_t entry = d.lookup[x >> 24];
        uint32_t length = entry & 0x1F;
        if (length == 0) {
            d.ok = 0;
            return false;
        }
        uint32_t v = x >> (32 - length);
        uint32_t highest;
        if (entry & 0x80) {
            highest = entry >> 8;
        } else {
            while (v < d.codeRanges[2 * (length - 1)]) {
                ++length;
                if (length > 32) {
                    d.ok = 0;
                    return false;
                }
                v = x >> (32 - length);
            }
            highest = d.codeRanges[2 * (length - 1) + 1];
        }
        pos += length;
        if (pos > limit)
            return true;

        // An index below zero wraps to a huge value and fails the CDIC
        // record check just below, as any other code outside the dictionary.
        const uint32_t r = highest - v;
        const uint64_t cdicIndex = uint64_t(r) >> d.codeWidth;
        const uint32_t entryNumber = r & ((1u << d.codeWidth) - 1);
        if (cdicIndex >= uint64_t(d.cdicList.size())) {
            d.ok = 0;
            return false;
        }
        const MobiBytes cdic(d.cdicList.at(qsizetype(cdicIndex)));
        const auto phraseOffset = cdic.be16(16 + 2 * uint64_t(entryNumber));
        if (!phraseOffset) {
            d.ok = 0;
            return false;
        }
        const uint64_t offset = uint64_t(*phraseOffset) + 16;
        const auto header = cdic.be16(offset);
        if (!header) {
            d.ok = 0;
            return false;
        }
        const bool literal = (*header & 0x8000) != 0;
        uint64_t phraseLength = *header & 0x7FFF;
        if (offset + 2 + phraseLength > cdic.size())
            phraseLength = cdic.size() - (offset + 2);
        const MobiBytes phrase(cdic.data() + offset + 2, phraseLength);
        if (literal) {
            const qsizetype room = kHuffOutputSize - d.output.size();
            d.output.append(reinterpret_cast<const char*>(phrase.data()),
                            std::min<qsizetype>(room, qsizetype(phraseLength)));
        } else if (!huffDecode(d, phrase, depth + 1)) {
            return false;
        }
    }
    return true;
}

} // namespace wf
