#include "formats/mobi/MobiLibrary.h"

#include <QList>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "formats/mobi/MobiDecompressor.h"
#include "formats/mobi/MobiReader.h"

namespace wf {

namespace {

// Tags of the KF8 indexes: a skeleton's place in the text is tag 6 (start,
// length); a fragment names its file with tag 3.
constexpr size_t kTagFileNumber = 3;
constexpr size_t kTagPosition = 6;
// A PalmDB file has at most 65,535 records; a longer list is damaged.
constexpr size_t kMostRecords = 65535;

std::optional<uint64_t> tagValue(const MOBIIndexEntry& entry, size_t tagId, size_t index)
{
    if (!entry.tags)
        return std::nullopt;
    for (size_t k = 0; k < entry.tags_count; ++k) {
        const MOBIIndexTag& tag = entry.tags[k];
        if (tag.tagid != tagId)
            continue;
        if (!tag.tagvalues || index >= tag.tagvalues_count)
            return std::nullopt;
        return tag.tagvalues[index];
    }
    return std::nullopt;
}

// A fragment's label is its insert position, in decimal.
std::optional<uint64_t> decimalLabel(const char* label)
{
    if (!label || !*label)
        return std::nullopt;
    uint64_t value = 0;
    int digits = 0;
    for (const char* p = label; *p; ++p) {
        if (*p < '0' || *p > '9' || ++digits > 12)
            return std::nullopt;
        value = value * 10 + uint64_t(*p - '0');
    }
    return value;
}

bool hasEntries(const MOBIIndx* index)
{
    return index && index->entries && index->entries_count > 0;
}

} // namespace

std::optional<MobiLinkLocation> mobiGetLinkLocation(const MOBIRawml* rawml, uint64_t posFid, uint64_t posOff)
{
    if (!rawml || !hasEntries(rawml->frag) || posFid >= rawml->frag->entries_count)
        return std::nullopt;
    const MOBIIndexEntry& fragment = rawml->frag->entries[posFid];
    const auto insert = decimalLabel(fragment.label);
    if (!insert)
        return std::nullopt;
    const uint64_t position = *insert + posOff;
    if (position < *insert)
        return std::nullopt;

    const std::optional<uint64_t> file = tagValue(fragment, kTagFileNumber, 0);
    if (!hasEntries(rawml->skel))
        return MobiLinkLocation{size_t(file.value_or(0)), position};
    const MOBIIndx& skel = *rawml->skel;
    // The fragment's own file, when its skeleton starts before the place.
    if (file && *file < skel.entries_count) {
        const auto start = tagValue(skel.entries[*file], kTagPosition, 0);
        if (start && *start <= position)
            return MobiLinkLocation{size_t(*file), position - *start};
    }
    // Else the file whose skeleton starts last at or before the place.
    std::optional<size_t> best;
    uint64_t bestStart = 0;
    for (size_t k = 0; k < skel.entries_count; ++k) {
        const auto start = tagValue(skel.entries[k], kTagPosition, 0);
        if (start && *start <= position && (!best || *start >= bestStart)) {
            best = k;
            bestStart = *start;
        }
    }
    if (!best)
        return std::nullopt;
    return MobiLinkLocation{*best, position - bestStart};
}

bool mobiIsFontRecord(const QByteArray& record)
{
    return record.startsWith("FONT");
}

QByteArray mobiDecodeFontRecord(const QByteArray& record)
{
    // "FONT", the decoded size, flags (1 zlib, 2 obfuscated), the data's
    // offset, the key's length and offset. The library decodes it; its
    // sizes are checked first, so that a few bytes cannot claim gigabytes.
    const MobiBytes r(record);
    const auto size = r.be32(4);
    const auto flags = r.be32(8);
    const auto dataOffset = r.be32(12);
    const auto keyLength = r.be32(16);
    const auto keyOffset = r.be32(20);
    if (!mobiIsFontRecord(record) || !size || !flags || !dataOffset || !keyLength || !keyOffset)
        return QByteArray();
    if (*size > uint64_t(kMobiMostFontBytes) || *dataOffset > r.size())
        return QByteArray();
    if ((*flags & 2) && (*keyLength == 0 || !r.slice(*keyOffset, *keyLength)))
        return QByteArray();
    QByteArray copy = record;
    MOBIPart part{};
    part.type = T_FONT;
    part.size = size_t(copy.size());
    part.data = reinterpret_cast<unsigned char*>(copy.data());
    unsigned char* decoded = nullptr;
    size_t decodedSize = 0;
    // On failure the library has released what it allocated (the pointer
    // it leaves may dangle).
    if (mobi_decode_font_resource(&decoded, &decodedSize, &part) != MOBI_SUCCESS || !decoded)
        return QByteArray();
    QByteArray font;
    if (decodedSize <= size_t(kMobiMostFontBytes))
        font = QByteArray(reinterpret_cast<const char*>(decoded), qsizetype(decodedSize));
    std::free(decoded);
    return font;
}

std::unique_ptr<MobiLibraryBook> MobiLibraryBook::load(MobiHandle* handle)
{
    FILE* stream = mobiFileStream(handle);
    if (!stream)
        return nullptr;
    MOBIData* data = mobi_init();
    if (!data)
        return nullptr;
    MOBI_RET loaded;
    {
        std::lock_guard lock(handle->streamLock);
        std::rewind(stream);
        loaded = mobi_load_file(data, stream);
    }
    if (loaded != MOBI_SUCCESS) {
        mobi_free(data);
        return nullptr;
    }
    return std::unique_ptr<MobiLibraryBook>(new MobiLibraryBook(data, mobiTextCap(handle)));
}

MobiLibraryBook::~MobiLibraryBook()
{
    mobi_free(m_data);
}

size_t MobiLibraryBook::fileVersion() const
{
    return mobi_get_fileversion(m_data);
}

bool MobiLibraryBook::textFits() const
{
    // The library sizes its text buffer by the record count and size that
    // record 0 claims, before it has decoded a byte.
    return mobi_get_text_maxsize(m_data) <= m_textCap;
}

bool MobiLibraryBook::textDecodesWithinBounds() const
{
    const MOBIData* m = m_data;
    if (!m->rh || m->rh->compression_type != MOBI_COMPRESSION_HUFFCDIC)
        return true;
    if (!m->mh || !m->mh->huff_rec_index || !m->mh->huff_rec_count)
        return false;

    // The records in file order, walked once. Record numbers of the header
    // count from the record 0 of the part the library reads.
    std::vector<const MOBIPdbRecord*> records;
    for (const MOBIPdbRecord* r = m->rec; r && records.size() <= kMostRecords; r = r->next)
        records.push_back(r);
    const uint64_t first = mobi_get_kf8offset(m);
    const auto record = [&](uint64_t number) -> const MOBIPdbRecord* {
        const uint64_t at = first + number;
        return at < records.size() && records[at]->data ? records[at] : nullptr;
    };
    const auto bytes = [](const MOBIPdbRecord* r, size_t size) {
        return QByteArray(reinterpret_cast<const char*>(r->data), qsizetype(size));
    };

    const uint64_t huffIndex = *m->mh->huff_rec_index;
    const uint64_t huffCount = *m->mh->huff_rec_count;
    const MOBIPdbRecord* huff = record(huffIndex);
    if (!huff || huffCount < 2 || huffCount > records.size())
        return false;
    QList<QByteArray> cdics;
    for (uint64_t k = 1; k < huffCount; ++k) {
        const MOBIPdbRecord* cdic = record(huffIndex + k);
        if (!cdic)
            return false;
        cdics.append(bytes(cdic, cdic->size));
    }
    MobiDecompressor decompressor;
    decompressor.type = kMobiCompressionHuff;
    if (!mobiHuffLoad(decompressor, bytes(huff, huff->size), cdics))
        return false;

    // Each record as the library decodes it: without the entries that
    // trail its text.
    decompressor.textCodesLeft = mobiHuffTextBudget(m_textCap);
    const uint16_t flags = m->mh->extra_flags ? *m->mh->extra_flags : 0;
    for (uint64_t k = 1; k <= m->rh->text_record_count; ++k) {
        const MOBIPdbRecord* text = record(k);
        if (!text)
            return false;
        const size_t trailing = mobi_get_record_extrasize(text, flags);
        if (trailing > text->size)
            return false;
        mobiDecompress(decompressor, MobiBytes(text->data, text->size - trailing));
        if (!decompressor.ok)
            return false;
    }
    return true;
}

MobiRawmlPtr MobiLibraryBook::parseRawml() const
{
    if (!textFits() || !textDecodesWithinBounds())
        return nullptr;
    MobiRawmlPtr rawml(mobi_init_rawml(m_data));
    if (!rawml)
        return nullptr;
    // Contents index yes, dictionary no, and links left as the book has
    // them: the page builder rewrites kindle:, filepos and recindex links
    // itself and must find them.
    if (mobi_parse_rawml_opt(rawml.get(), m_data, true, false, false) != MOBI_SUCCESS)
        return nullptr;
    return rawml;
}

} // namespace wf
