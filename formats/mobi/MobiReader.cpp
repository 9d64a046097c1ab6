#include "formats/mobi/MobiReader.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/LargeBuffers.h"

namespace wf {

namespace {

constexpr uint64_t kPalmHeaderSize = 78;
constexpr uint64_t kPalmEntrySize = 8;
// A text never grows beyond this many times its file: real books compress
// two or three times at most, and a HUFF record of a few bytes could
// otherwise claim 4 KB for each of 65,535 records.
constexpr uint64_t kTextExpansionCap = 32;
constexpr uint64_t kTextMinimumCap = 1 << 20;

// Reads exactly length bytes at offset, or fewer at the end of the file.
// pread leaves the stream's position alone and may run on several threads.
bool readAt(FILE* stream, uint64_t offset, uint64_t length, QByteArray& out)
{
    out.clear();
    if (!stream)
        return false;
    if (length > uint64_t(std::numeric_limits<qsizetype>::max()))
        return false;
    out.resize(qsizetype(length));
    const int fd = fileno(stream);
    uint64_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, out.data() + done, size_t(length - done), off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            out.clear();
            return false;
        }
        if (n == 0)
            break;
        done += uint64_t(n);
    }
    out.truncate(qsizetype(done));
    return true;
}

// Windows-1252 in 0x80..0x9F; the five holes of the code page become U+FFFD.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

// Walks UTF-8 the one way every MOBI text is decoded: each character, or
// each ill-formed subpart (a byte that cannot start a sequence, or a
// sequence broken off before its last byte) replaced by one U+FFFD. A
// well-formed beginning cut by the end of the bytes is dropped: the text
// length of a book may cut its last character. atUnit(byte offset, UTF-16
// offset) is told where each character begins and put(unit) gets the
// UTF-16 units; the answer is their number, and *consumed the bytes that
// made them.
// skipAscii(byte offset) may answer a number of ASCII bytes from there
// that need neither atUnit nor put (each is one unit).
template <class AtUnit, class Emit, class SkipAscii>
qsizetype walkUtf8(const uint8_t* in, uint64_t n, uint64_t* consumed, AtUnit&& atUnit, Emit&& put,
                   SkipAscii&& skipAscii)
{
    uint64_t i = 0;
    qsizetype o = 0;
    while (i < n) {
        atUnit(i, o);
        const uint8_t b = in[i];
        if (b < 0x80) {
            put(b);
            ++o;
            ++i;
            if (const uint64_t skip = skipAscii(i)) {
                i += skip;
                o += qsizetype(skip);
            }
            continue;
        }
        uint32_t need = 0;
        uint32_t cp = 0;
        uint8_t lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            cp = b & 0x0F;
            if (b == 0xE0)
                lo = 0xA0;
            else if (b == 0xED)
                hi = 0x9F;  // no surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            cp = b & 0x07;
            if (b == 0xF0)
                lo = 0x90;
            else if (b == 0xF4)
                hi = 0x8F;  // nothing past U+10FFFF
        } else {
            put(0xFFFD);
            ++o;
            ++i;
            continue;
        }
        uint32_t k = 1;
        for (; k <= need && i + k < n; ++k) {
            const uint8_t c = in[i + k];
            if (c < lo || c > hi)
                break;
            lo = 0x80;
            hi = 0xBF;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (k <= need && i + k >= n) {
            // Cut by the end: what is there is a sound beginning.
            *consumed = i;
            return o;
        }
        if (k <= need) {
            put(0xFFFD);
            ++o;
            i += k;
            continue;
        }
        if (cp >= 0x10000) {
            put(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
            ++o;
            put(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
            ++o;
        } else {
            put(char16_t(cp));
            ++o;
        }
        i += need + 1;
    }
    *consumed = n;
    return o;
}


} // namespace

MobiHandle::~MobiHandle()
{
    if (stream)
        std::fclose(stream);
}

QString mobiStringFromBytes(MobiBytes bytes, uint8_t encodingIndex)
{
    QString result;
    if (bytes.size() > uint64_t(std::numeric_limits<qsizetype>::max() / 2))
        return QLatin1String("");
    // Neither decoding makes more UTF-16 units than there are bytes.
    result.resize(qsizetype(bytes.size()));
    char16_t* out = reinterpret_cast<char16_t*>(result.data());
    const uint8_t* in = bytes.data();
    if (encodingIndex == kMobiWindows1252) {
        for (uint64_t k = 0; k < bytes.size(); ++k) {
            const uint8_t c = in[k];
            out[k] = (c >= 0x80 && c < 0xA0) ? kCp1252High[c - 0x80] : char16_t(c);
        }
    } else {
        uint64_t consumed = 0;
        result.truncate(walkUtf8(
            in, bytes.size(), &consumed, [](uint64_t, qsizetype) {}, [&out](char16_t unit) { *out++ = unit; },
            [](uint64_t) { return uint64_t(0); }));
    }
    if (result.isNull())
        result = QLatin1String("");  // an empty text is still a text
    return result;
}

std::vector<qint64> mobiCharPositions(MobiBytes bytes, uint8_t encodingIndex,
                                      const std::vector<qint64>& bytePositions)
{
    std::vector<qint64> result(bytePositions.size(), -1);
    if (encodingIndex == kMobiWindows1252) {
        for (size_t k = 0; k < bytePositions.size(); ++k) {
            if (bytePositions[k] >= 0 && uint64_t(bytePositions[k]) <= bytes.size())
                result[k] = bytePositions[k];
        }
        return result;
    }
    // Positions in ascending order, as they are met while walking.
    std::vector<size_t> order(bytePositions.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return bytePositions[a] < bytePositions[b]; });
    size_t next = 0;
    while (next < order.size() && bytePositions[order[next]] < 0)
        ++next;
    if (next == order.size())
        return result;
    // Nothing past the last position is needed: the walk stops a whole
    // character beyond it (four bytes), so that every character starting at
    // or before it decodes as in the whole text, and a position at the very
    // end still meets the end.
    const uint64_t last = uint64_t(bytePositions[order.back()]);
    const uint64_t walked = last < bytes.size() - std::min<uint64_t>(bytes.size(), 4) ? last + 4 : bytes.size();
    const uint8_t* in = bytes.data();
    // Runs of ASCII before the next position are counted eight bytes at a
    // time: one byte, one unit, and no position to place inside them.
    uint64_t quietUntil = 0;
    uint64_t consumed = 0;
    const qsizetype total = walkUtf8(
        in, walked, &consumed,
        [&](uint64_t at, qsizetype units) {
            while (next < order.size() && uint64_t(bytePositions[order[next]]) < at)
                ++next;  // inside the character before: no position of its own
            while (next < order.size() && uint64_t(bytePositions[order[next]]) == at)
                result[order[next++]] = units;
            // A position may lie past the end of the text: never skip beyond the walk.
            quietUntil = next < order.size() ? std::min(uint64_t(bytePositions[order[next]]), walked) : walked;
        },
        [](char16_t) {},
        [&](uint64_t at) -> uint64_t {
            uint64_t skip = 0;
            while (at + skip + 8 <= quietUntil) {
                uint64_t block;
                std::memcpy(&block, in + at + skip, 8);
                if (block & 0x8080808080808080ull)
                    break;
                skip += 8;
            }
            return skip;
        });
    // The end of what was decoded is a position too; past it there is none.
    while (next < order.size() && uint64_t(bytePositions[order[next]]) < consumed)
        ++next;
    while (next < order.size() && uint64_t(bytePositions[order[next]]) == consumed)
        result[order[next++]] = total;
    return result;
}

bool palmOpenDatabase(PalmDatabase& database, FILE* stream)
{
    database = PalmDatabase();
    database.stream = stream;
    database.ok = true;
    struct stat st {};
    if (!stream || ::fstat(fileno(stream), &st) != 0 || st.st_size < 0) {
        database.ok = false;
        return false;
    }
    database.fileSize = uint64_t(st.st_size);

    QByteArray header;
    if (!readAt(stream, 0, kPalmHeaderSize, header) || uint64_t(header.size()) < kPalmHeaderSize) {
        database.ok = false;
        return false;
    }
    const MobiBytes h(header);
    if (const auto typeCreator = h.slice(60, 8))
        std::memcpy(database.typeCreator, typeCreator->data(), 8);
    const uint16_t count = *h.be16(76);
    database.listedRecordCount = count;

    // A list cut short by the end of the file keeps its whole entries.
    QByteArray list;
    if (!readAt(stream, kPalmHeaderSize, uint64_t(count) * kPalmEntrySize, list)) {
        database.ok = false;
        return false;
    }
    const MobiBytes l(list);
    const uint64_t whole = l.size() / kPalmEntrySize;
    database.recordOffsets.reserve(size_t(whole));
    for (uint64_t k = 0; k < whole; ++k)
        database.recordOffsets.push_back(*l.be32(k * kPalmEntrySize));
    database.recordCount = uint16_t(whole);
    return true;
}

namespace {

// Where a record lies in the file: from its offset to the next record's
// (or the end of the file), never past the end; none for a record not in
// the list, starting past the end or ending before it starts.
std::optional<std::pair<uint64_t, uint64_t>> palmRecordExtent(const PalmDatabase& database, uint32_t index)
{
    if (index >= database.recordCount || index >= database.recordOffsets.size())
        return std::nullopt;
    const uint64_t start = database.recordOffsets[index];
    if (start > database.fileSize)
        return std::nullopt;
    uint64_t end = database.fileSize;
    if (uint64_t(index) + 1 < database.recordCount) {
        end = database.recordOffsets[index + 1];
        if (end < start)
            return std::nullopt;
        end = std::min(end, database.fileSize);
    }
    return std::make_pair(start, end);
}

// Records read a span of the file at a time: the thousands of text records
// of a long book cost a read each megabyte rather than each record. A
// record is what palmReadRecord gives, and lives until the next one is
// asked for.
class PalmRecordReader {
public:
    explicit PalmRecordReader(const PalmDatabase& database) : m_database(database) {}

    std::optional<MobiBytes> record(uint32_t index)
    {
        const auto extent = palmRecordExtent(m_database, index);
        if (!extent)
            return std::nullopt;
        const auto [start, end] = *extent;
        const uint64_t spanEnd = m_spanStart + uint64_t(m_span.size());
        if (start < m_spanStart || end > spanEnd || m_span.isNull()) {
            const uint64_t length = std::max<uint64_t>(end - start, std::min<uint64_t>(kSpan, m_database.fileSize - start));
            if (!readAt(m_database.stream, start, length, m_span)) {
                m_span = QByteArray();
                return std::nullopt;
            }
            m_spanStart = start;
        }
        // A file that shrank since it was opened gives what it still has.
        const uint64_t available = std::min<uint64_t>(end, m_spanStart + uint64_t(m_span.size()));
        const uint64_t from = std::min(start, available);
        return MobiBytes(reinterpret_cast<const uint8_t*>(m_span.constData()) + (from - m_spanStart), available - from);
    }

private:
    static constexpr uint64_t kSpan = 1 << 20;
    const PalmDatabase& m_database;
    QByteArray m_span;
    uint64_t m_spanStart = 0;
};

} // namespace

std::optional<QByteArray> palmReadRecord(const PalmDatabase& database, uint32_t index)
{
    const auto extent = palmRecordExtent(database, index);
    if (!extent)
        return std::nullopt;
    QByteArray bytes;
    if (!readAt(database.stream, extent->first, extent->second - extent->first, bytes))
        return std::nullopt;
    return bytes;
}

void mobiParseEXTH(MobiBook& book, MobiBytes record0)
{
    if (record0.size() >= 92) {
        const uint64_t offset = *record0.be32(84);
        const uint64_t length = *record0.be32(88);
        // A name that ends exactly at the end of the record is whole.
        if (const auto name = record0.slice(offset, length))
            book.metadata.insert(QStringLiteral("title"), mobiStringFromBytes(*name, book.encodingIndex));
    }

    const auto headerLength = record0.be32(20);
    if (!headerLength)
        return;
    const uint64_t start = 16 + uint64_t(*headerLength);
    if (!record0.matches(start, "EXTH"))
        return;
    const auto count = record0.be32(start + 8);
    if (!count || *count == 0)
        return;

    static const struct {
        uint32_t type;
        const char* key;
    } kStringTypes[] = {
        {100, "author"},       {101, "publisher"},       {102, "imprint"},    {103, "description"},
        {104, "isbn"},         {105, "subject"},         {106, "publishingdate"}, {107, "review"},
        {108, "contributor"},  {109, "copyright"},       {110, "subjectcode"}, {111, "type"},
        {112, "source"},       {113, "asin"},            {114, "versionnumber"}, {118, "retail_price"},
        {119, "retail_price_currency"},
    };

    uint64_t at = start + 12;
    for (uint32_t k = 0; k < *count; ++k) {
        const auto type = record0.be32(at);
        const auto length = record0.be32(at + 4);
        // A record shorter than its own header or running past record 0
        // ends the walk: nothing after it can be trusted to line up.
        if (!type || !length || *length < 8)
            break;
        const auto data = record0.slice(at + 8, uint64_t(*length) - 8);
        if (!data)
            break;
        switch (*type) {
        case 116:
            if (const auto v = data->be32(0))
                book.startReading = *v;
            break;
        case 201:
            if (const auto v = data->be32(0))
                book.coverOffset = *v;
            break;
        case 202:
            if (const auto v = data->be32(0))
                book.thumbnailOffset = *v;
            break;
        default:
            for (const auto& entry : kStringTypes) {
                if (entry.type == *type) {
                    book.metadata.insert(QString::fromLatin1(entry.key),
                                         mobiStringFromBytes(*data, book.encodingIndex));
                    break;
                }
            }
            break;
        }
        at += *length;
    }
}

bool mobiParseRecord0(MobiBook& book, FILE* stream)
{
    const bool opened = palmOpenDatabase(book.database, stream);
    book.ok = true;
    book.firstImageRecord = 0;
    book.encrypted = false;
    book.startReading = 0;
    book.thumbnailOffset = 0xFFFFFFFF;
    book.coverOffset = 0xFFFFFFFF;
    book.metadata.clear();

    const auto fail = [&book] {
        book.decompressor.reset();
        book.database.recordOffsets.clear();
        book.database.recordCount = 0;
        book.database.ok = false;
        book.metadata.clear();
        book.ok = false;
        return false;
    };
    if (!opened || !book.database.ok)
        return fail();

    const auto record = palmReadRecord(book.database, 0);
    if (!record || record->size() < 14)
        return fail();
    const MobiBytes r0(*record);

    book.decompressor = mobiDecompressorCreate(*r0.u8(1), &book);
    if (!book.decompressor)
        return fail();
    book.encrypted = *r0.u8(12) != 0 || *r0.u8(13) != 0;
    book.textLength = *r0.be32(4);
    book.textRecordCount = *r0.be16(8);
    book.textRecordSize = *r0.be16(10);

    const auto encoding = r0.be32(28);
    if (!encoding)
        return fail();
    if (*encoding == 65001) {
        book.stringEncoding = QStringLiteral("UTF-8");
        book.encodingIndex = kMobiUTF8;
    } else if (*encoding == 1252) {
        book.stringEncoding = QStringLiteral("windows-1252");
        book.encodingIndex = kMobiWindows1252;
    } else {
        return fail();
    }

    if (const auto firstImage = r0.be32(108)) {
        if (int32_t(*firstImage) > 0)
            book.firstImageRecord = *firstImage;
    }
    if (r0.size() >= 177)
        mobiParseEXTH(book, r0);
    return true;
}

MobiHandlePtr mobiOpenHandle(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (native.isEmpty() || ::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    FILE* stream = std::fopen(native.constData(), "rbe");
    if (!stream)
        return nullptr;
    MobiHandlePtr handle(new MobiHandle);
    handle->stream = stream;
    if (!mobiParseRecord0(handle->book, stream))
        return nullptr;
    return handle;
}

MobiHandlePtr mobiOpenFile(const QString& path)
{
    return mobiOpenHandle(path);
}

void mobiCloseFile(MobiHandle* handle)
{
    delete handle;
}

namespace {

// The caller holds the text lock: the HUFF decompressor's buffer and the raw
// text are shared by every caller of the handle.
QByteArray assembleText(MobiHandle* handle, qint64 limit)
{
    MobiBook& book = handle->book;
    uint64_t wanted = mobiTextCap(handle);
    if (book.textLength != 0)
        wanted = std::min<uint64_t>(wanted, book.textLength);

    // Room for the whole text at once when its length is known (capped as
    // above): appending 4 KB records would otherwise copy it again and again.
    QByteArray text;
    uint64_t expected = book.textLength != 0
                            ? wanted
                            : std::min<uint64_t>(wanted, uint64_t(book.textRecordCount) * book.textRecordSize);
    if (limit >= 0)
        expected = std::min<uint64_t>(expected, uint64_t(limit));
    LargeBuffers::reserveLarge(text, qsizetype(std::max<uint64_t>(expected, 102400) + kPalmDocOutputSize));
    if (book.decompressor)
        book.decompressor->textCodesLeft = mobiHuffTextBudget(wanted);
    PalmRecordReader records(book.database);
    for (uint32_t k = 1; k <= book.textRecordCount; ++k) {
        const auto record = records.record(k);
        if (!record || !book.decompressor)
            continue;  // an unreadable record contributes nothing
        mobiDecompressAppend(*book.decompressor, *record, text, book.textRecordSize);
        if (limit >= 0 && text.size() > limit)
            break;
        // Past the text length everything is cut below anyway.
        if (uint64_t(text.size()) >= wanted)
            break;
    }
    if (uint64_t(text.size()) > wanted)
        text.truncate(qsizetype(wanted));
    handle->rawText = text;
    return text;
}

} // namespace

uint64_t mobiTextCap(const MobiHandle* handle)
{
    const uint64_t fileSize = handle ? handle->book.database.fileSize : 0;
    return std::max<uint64_t>(kTextMinimumCap, fileSize * kTextExpansionCap);
}

QByteArray mobiAssembleText(MobiHandle* handle, qint64 limit)
{
    if (!handle)
        return QByteArray();
    std::lock_guard lock(handle->textLock);
    return assembleText(handle, limit);
}

QString mobiBookText(MobiHandle* handle)
{
    if (!handle)
        return QString();
    std::lock_guard lock(handle->textLock);
    if (!handle->cachedText.isNull())
        return handle->cachedText;
    if (!handle->book.ok)
        return QString();
    const QByteArray bytes = assembleText(handle, -1);
    handle->cachedText = mobiStringFromBytes(MobiBytes(bytes), handle->book.encodingIndex);
    return handle->cachedText;
}

bool mobiFileCutShort(const MobiHandle* handle)
{
    if (!handle)
        return false;
    const PalmDatabase& database = handle->book.database;
    if (database.recordCount < database.listedRecordCount)
        return true;
    return std::any_of(database.recordOffsets.begin(), database.recordOffsets.end(),
                       [&](uint32_t offset) { return offset >= database.fileSize; });
}

void mobiDropText(MobiHandle* handle)
{
    if (!handle)
        return;
    std::lock_guard lock(handle->textLock);
    handle->cachedText = QString();
}

QByteArray mobiRawText(MobiHandle* handle)
{
    if (!handle)
        return QByteArray();
    std::lock_guard lock(handle->textLock);
    return handle->rawText;
}

void mobiFreeRawText(MobiHandle* handle)
{
    if (!handle)
        return;
    std::lock_guard lock(handle->textLock);
    handle->rawText = QByteArray();
}

QString mobiTextEncoding(MobiHandle* handle, uint8_t* index)
{
    if (!handle)
        return QString();
    if (index)
        *index = handle->book.encodingIndex;
    return handle->book.stringEncoding;
}

uint32_t mobiCompressionType(MobiHandle* handle)
{
    return handle && handle->book.decompressor ? handle->book.decompressor->type : 0;
}

bool mobiTextDecodable(MobiHandle* handle)
{
    if (!handle || !handle->book.decompressor)
        return false;
    const MobiDecompressor& decompressor = *handle->book.decompressor;
    return decompressor.type != kMobiCompressionHuff || decompressor.tablesLoaded;
}

QMap<QString, QString> mobiMetadata(MobiHandle* handle)
{
    return handle ? handle->book.metadata : QMap<QString, QString>();
}

uint32_t mobiFindFirstImage(MobiHandle* handle)
{
    if (!handle)
        return 0;
    MobiBook& book = handle->book;
    std::lock_guard lock(book.imageLock);
    if (book.firstImageRecord != 0 || book.firstImageSearched)
        return book.firstImageRecord;
    book.firstImageSearched = true;
    for (uint32_t index = uint32_t(book.textRecordCount) + 1; index < book.database.recordCount; ++index) {
        auto record = palmReadRecord(book.database, index);
        if (!record)
            break;
        QBuffer buffer(&*record);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        if (reader.canRead()) {
            book.firstImageRecord = index;
            break;
        }
    }
    return book.firstImageRecord;
}

QByteArray mobiImageRecord(MobiHandle* handle, qint64 n)
{
    if (!handle || n < 0)
        return QByteArray();
    const uint32_t first = mobiFindFirstImage(handle);
    if (first == 0)
        return QByteArray();
    const uint64_t index = uint64_t(first) + uint64_t(n);
    if (index >= handle->book.database.recordCount)
        return QByteArray();
    return palmReadRecord(handle->book.database, uint32_t(index)).value_or(QByteArray());
}

qint64 mobiCoverIndex(MobiHandle* handle)
{
    if (!handle || handle->book.coverOffset == 0xFFFFFFFF)
        return -1;
    return handle->book.coverOffset;
}

QByteArray mobiCoverImage(MobiHandle* handle)
{
    const qint64 cover = mobiCoverIndex(handle);
    return cover < 0 ? QByteArray() : mobiImageRecord(handle, cover);
}

FILE* mobiFileStream(MobiHandle* handle)
{
    return handle ? handle->stream : nullptr;
}

} // namespace wf
