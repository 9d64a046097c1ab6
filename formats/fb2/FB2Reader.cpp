// The FB2 file handle, the decoding of a file's bytes for the parser, the
// stored images, and the parses that drive fb2HandleNode: the book page,
// the contents and images of a cached page, the quick pass (description and
// images) with the cover and metadata it gives, and the contents labels.
#include "formats/fb2/FB2Reader.h"

#include <QFile>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "formats/BookCovers.h"
#include "formats/DocOutline.h"
#include "platform/LargeBuffers.h"
#include "formats/MergedBookPage.h"
#include "formats/fb2/FB2FileInfo.h"
#include "foundation/Base64.h"
#include "platform/TextEncoding.h"

namespace wf {

namespace {

const QString kUTF8 = QStringLiteral("UTF-8");
constexpr qsizetype kSniffBytes = 1024;

void initXmlForFb2()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// ---- bytes for the parser ----------------------------------------------------------

inline bool isContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Checks that the bytes are UTF-8 and, in place, makes them characters XML
// allows: C0 controls other than tab, line feed and carriage return become
// spaces, U+FFFE and U+FFFF become U+FFFD (the same number of bytes in
// both cases). False, with the bytes partly patched, when they are not
// UTF-8. The bytes are copied only when something must change.
bool cleanUtf8(QByteArray& bytes)
{
    const qsizetype n = bytes.size();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    unsigned char* w = nullptr;
    auto patch = [&](qsizetype at, unsigned char value) {
        if (!w) {
            w = reinterpret_cast<unsigned char*>(bytes.data());
            p = w;
        }
        w[at] = value;
    };
    constexpr quint64 kHigh = 0x8080808080808080ULL;
    constexpr quint64 kSpaces = 0x2020202020202020ULL;
    qsizetype i = 0;
    while (i < n) {
#ifdef __SSE2__
        // Sixteen bytes at a time: compared as signed, a byte of 0x80 or
        // more is negative, so one comparison with a space finds both the
        // bytes of other characters and the controls (a line end as well,
        // which then takes the slow step below).
        if (i + 16 <= n) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const int odd = _mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
            if (odd == 0) {
                i += 16;
                continue;
            }
            i += __builtin_ctz(unsigned(odd));
        }
#endif
        if (i + 8 <= n) {
            quint64 v;
            std::memcpy(&v, p + i, 8);
            // Eight ASCII bytes, none below a space.
            if ((v & kHigh) == 0 && ((v - kSpaces) & ~v & kHigh) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char c = p[i];
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                patch(i, ' ');
            ++i;
            continue;
        }
        int need;
        unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        if (i + need >= n)
            return false;  // cut short
        const unsigned char second = p[i + 1];
        if (second < low || second > high)
            return false;
        for (int k = 2; k <= need; ++k) {
            if (!isContinuation(p[i + k]))
                return false;
        }
        if (c == 0xEF && second == 0xBF && (p[i + 2] == 0xBE || p[i + 2] == 0xBF))
            patch(i + 2, 0xBD);
        i += need + 1;
    }
    return true;
}

bool startsWith(const QByteArray& bytes, const char* prefix, qsizetype length)
{
    return bytes.size() >= length && std::memcmp(bytes.constData(), prefix, size_t(length)) == 0;
}

// ---- the parses --------------------------------------------------------------------

// Whether libxml2 reported a fatal error. Its reports go nowhere else: a
// hostile file must not flood the log.
struct ErrorWatch {
    bool fatal = false;
};

void watchError(void* data, xmlErrorPtr error)
{
    if (error && error->level >= XML_ERR_FATAL)
        static_cast<ErrorWatch*>(data)->fatal = true;
}

struct ReaderFree {
    void operator()(xmlTextReader* reader) const { xmlFreeTextReader(reader); }
};

struct Pass {
    QByteArray* page = nullptr;
    FB2Handle* handle = nullptr;
    FB2FileInfo* info = nullptr;
    DocOutline* outlineRoot = nullptr;  // sections are built under it
    bool lazyImages = false;
    bool skipBodies = false;
    // A reading error inside a binary does not end the pass (as long as
    // the reader advances and the error is not fatal).
    bool readOnInBinary = false;
    // Set when the reading stopped at an error: the text after it is lost.
    bool* brokeOff = nullptr;
};

void clearMetadata(FB2Handle* handle)
{
    handle->title.clear();
    handle->genre.clear();
    handle->description.clear();
    handle->author.clear();
    handle->pubdate.clear();
    handle->language.clear();
    handle->publisher.clear();
    handle->isbn.clear();
}

// Reads the bytes node by node into the state; answers whether a
// FictionBook with a body was read.
bool runPass(const QByteArray& bytes, FB2NodeState& state, const Pass& pass)
{
    if (bytes.isEmpty() || bytes.size() > INT_MAX)
        return false;
    initXmlForFb2();
    if (pass.handle)
        clearMetadata(pass.handle);
    // The bytes are UTF-8 already (fb2ParseableBytes), whatever the
    // declaration says. No network, no external entities (neither loaded
    // nor substituted: no NOENT, no DTDLOAD); HUGE because one image of a
    // book may well pass the parser's usual 10 MB limit of a text node.
    std::unique_ptr<xmlTextReader, ReaderFree> reader(
        xmlReaderForMemory(bytes.constData(), int(bytes.size()), "fb2", "UTF-8",
                           XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_IGNORE_ENC));
    if (!reader)
        return false;
    ErrorWatch watch;
    xmlTextReaderSetStructuredErrorHandler(reader.get(), watchError, &watch);

    DocOutline* current = pass.outlineRoot;
    int status = xmlTextReaderRead(reader.get());
    int stalls = 0;
    long consumed = -1;
    for (;;) {
        if (status == 1) {
            fb2HandleNode(reader.get(), state, pass.page, pass.handle, pass.info, current, pass.lazyImages);
            if (state.sawOtherRoot)
                break;  // some other XML document
            if (current) {
                if (state.sectionStarted) {
                    std::shared_ptr<DocOutline> entry = DocOutline::init();
                    current->appendChild(entry);
                    current = entry.get();
                }
                if (state.sectionEnded && current != pass.outlineRoot && current->parent())
                    current = current->parent();
            }
            if (watch.fatal)
                break;
            if (pass.skipBodies && state.inBody) {
                state.inBody = false;
                status = xmlTextReaderNext(reader.get());
                continue;
            }
        } else if (status < 0 && !watch.fatal && pass.readOnInBinary && !state.binaryId.isEmpty()) {
            // Go on only while the reader moves through the input.
            const long now = xmlTextReaderByteConsumed(reader.get());
            stalls = now == consumed ? stalls + 1 : 0;
            consumed = now;
            if (stalls > 2)
                break;
        } else {
            break;
        }
        status = xmlTextReaderRead(reader.get());
    }
    if (pass.brokeOff)
        *pass.brokeOff = status < 0 || watch.fatal;
    return state.sawFictionBook && state.sawBody && !state.sawOtherRoot;
}

} // namespace

// ---- encodings -----------------------------------------------------------------------

QString fb2SniffEncodingOfBytes(const QByteArray& bytes)
{
    const QByteArray head = bytes.left(kSniffBytes);
    if (startsWith(head, "\xEF\xBB\xBF", 3))
        return kUTF8;
    if (startsWith(head, "\xFF\xFE", 2) || startsWith(head, "<\0?\0", 4))
        return QStringLiteral("UTF-16LE");
    if (startsWith(head, "\xFE\xFF", 2) || startsWith(head, "\0<\0?", 4))
        return QStringLiteral("UTF-16BE");
    // Only the XML declaration names the encoding; the parser would read
    // it there and nowhere else.
    if (!head.startsWith("<?xml"))
        return kUTF8;
    const qsizetype end = head.indexOf("?>");
    const QByteArray declaration = end < 0 ? head : head.left(end);
    qsizetype at = declaration.indexOf("encoding");
    if (at < 0)
        return kUTF8;
    at += 8;
    while (at < declaration.size() && (declaration.at(at) == ' ' || declaration.at(at) == '\t'))
        ++at;
    if (at >= declaration.size() || declaration.at(at) != '=')
        return kUTF8;
    ++at;
    while (at < declaration.size() && (declaration.at(at) == ' ' || declaration.at(at) == '\t'))
        ++at;
    if (at >= declaration.size() || (declaration.at(at) != '"' && declaration.at(at) != '\''))
        return kUTF8;
    const char quote = declaration.at(at);
    const qsizetype close = declaration.indexOf(quote, at + 1);
    if (close < 0)
        return kUTF8;
    const QByteArray name = declaration.mid(at + 1, close - at - 1).trimmed();
    for (const char c : name) {
        if (static_cast<unsigned char>(c) > 0x7F || c == '\0')
            return kUTF8;
    }
    const QString canonical = TextEncoding::canonicalName(QString::fromLatin1(name));
    if (canonical.isEmpty())
        return kUTF8;
    // A declaration we could read byte by byte is no UTF-16 or UTF-32.
    if (canonical.startsWith(QLatin1String("UTF-16"), Qt::CaseInsensitive)
        || canonical.startsWith(QLatin1String("UTF-32"), Qt::CaseInsensitive))
        return kUTF8;
    return canonical;
}

QString fb2SniffEncoding(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return kUTF8;
    return fb2SniffEncodingOfBytes(file.read(kSniffBytes));
}

QByteArray fb2ParseableBytes(const QByteArray& raw, const QString& encoding)
{
    const bool utf8 = encoding.isEmpty() || encoding.compare(kUTF8, Qt::CaseInsensitive) == 0;
    QByteArray bytes;
    if (utf8) {
        bytes = startsWith(raw, "\xEF\xBB\xBF", 3) ? raw.mid(3) : raw;
        if (cleanUtf8(bytes))
            return bytes;
        bytes = TextEncoding::decodeLossy(raw, kUTF8).toUtf8();
    } else {
        QString text = TextEncoding::decodeLossy(raw, encoding);
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        bytes = text.toUtf8();
    }
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    cleanUtf8(bytes);
    return bytes;
}

// ---- the handle ----------------------------------------------------------------------

FB2HandlePtr fb2OpenData(const QByteArray& raw)
{
    FB2HandlePtr handle(new FB2Handle);
    handle->encoding = fb2SniffEncodingOfBytes(raw);
    if (raw.isEmpty() || raw.size() > kFB2MaxFileBytes)
        return handle;
    QByteArray bytes = fb2ParseableBytes(raw, handle->encoding);
    if (!bytes.isEmpty() && bytes.size() < INT_MAX)
        handle->fileData = std::move(bytes);
    return handle;
}

FB2HandlePtr fb2OpenFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kFB2MaxFileBytes) {
        FB2HandlePtr handle(new FB2Handle);
        handle->encoding = fb2SniffEncoding(path);
        return handle;
    }
    // A large book is read into a buffer of huge pages: the bytes usually
    // become the parser's as they are, so this is the only copy of them.
    const qint64 size = file.size();
    if (size < LargeBuffers::kAdviseFrom)
        return fb2OpenData(file.readAll());
    QByteArray raw;
    LargeBuffers::reserveLarge(raw, size);
    raw.resize(size);
    const qint64 got = file.read(raw.data(), size);
    raw.truncate(std::max<qint64>(got, 0));
    return fb2OpenData(raw);
}

void fb2CloseFile(FB2Handle* handle)
{
    delete handle;
}

QByteArray fb2FileBytes(const FB2Handle* handle)
{
    return handle ? handle->fileData : QByteArray();
}

QString fb2FileEncoding(const FB2Handle* handle)
{
    return handle ? handle->encoding : kUTF8;
}

void fb2ReleaseFileData(FB2Handle* handle)
{
    if (handle)
        handle->fileData = QByteArray();
}

void fb2SetBinary(FB2Handle* handle, const QByteArray& data, const QString& id)
{
    if (!handle || id.isEmpty())
        return;
    std::lock_guard lock(handle->binaryLock);
    FB2Binary& binary = handle->binaries[id];
    binary.base64.clear();
    binary.data = data;
    binary.decoded = true;
}

QByteArray fb2BinaryForId(FB2Handle* handle, const QString& id)
{
    if (!handle)
        return QByteArray();
    std::lock_guard lock(handle->binaryLock);
    const auto found = handle->binaries.find(id);
    if (found == handle->binaries.end())
        return QByteArray();
    if (!found->decoded) {
        found->data = Base64::dataFromBase64Bytes(found->base64);
        found->base64 = QByteArray();
        found->decoded = true;
    }
    return found->data;
}

// ---- the passes ----------------------------------------------------------------------

void fb2ReadPass(FB2Handle* handle, FB2FileInfo* info)
{
    if (!handle)
        return;
    FB2NodeState state;
    Pass pass;
    pass.handle = handle;
    pass.info = info;
    pass.skipBodies = true;
    pass.readOnInBinary = true;
    runPass(handle->fileData, state, pass);
}

QByteArray fb2CoverData(FB2Handle* handle)
{
    if (!handle)
        return QByteArray();
    FB2FileInfo info{FB2HandlePtr()};
    fb2ReadPass(handle, &info);
    if (!info.coverImgData.isEmpty())
        return info.coverImgData;
    if (!info.coverImgId.isEmpty())
        return fb2BinaryForId(handle, info.coverImgId);
    return QByteArray();
}

QVariantMap fb2ReadMetadata(FB2Handle* handle)
{
    QVariantMap metadata;
    if (!handle)
        return metadata;
    fb2ReadPass(handle, nullptr);
    const auto put = [&](const char* key, const QString& value) {
        const QString trimmed = value.trimmed();
        if (!trimmed.isEmpty())
            metadata.insert(QLatin1String(key), trimmed);
    };
    put("title", handle->title);
    put("genre", handle->genre);
    put("description", handle->description);
    put("author", handle->author);
    put("pubdate", handle->pubdate);
    put("language", handle->language);
    put("publisher", handle->publisher);
    put("isbn", handle->isbn);
    return metadata;
}

void fb2BuildTOC(FB2Handle* handle, QStringList& labels)
{
    if (!handle)
        return;
    const std::shared_ptr<DocOutline> root = DocOutline::initWithName(QStringLiteral(""));
    FB2NodeState state;
    Pass pass;
    pass.outlineRoot = root.get();
    runPass(handle->fileData, state, pass);
    for (qsizetype k = 0; k < root->numberOfChildren(); ++k) {
        const QString label = root->childAtIndex(k)->label();
        if (!label.isEmpty())
            labels << label;
    }
}

QString fb2CreateBookHTML(FB2FileInfo& info, const QByteArray& bytes, bool lazyImages)
{
    // The page is rarely larger than the file (whose images it leaves out):
    // room for the file's size, in huge pages, is mostly never touched.
    QByteArray page;
    LargeBuffers::reserveLarge(page, bytes.size() + 4096);
    page.append(BookPage::kEmptyHead.toUtf8());
    page.append("<body id=\"fb2body\">");
    page.append(BookPage::kCoverBlockStart.toUtf8());
    FB2NodeState state;
    state.coverInsertionPoint = page.size();
    if (!info.tocRootOutline)
        info.tocRootOutline = DocOutline::initWithName(QStringLiteral(""));
    info.tocRootOutline->removeAllChildren();
    Pass pass;
    pass.page = &page;
    pass.handle = info.fb2Handle();
    pass.info = &info;
    pass.outlineRoot = info.tocRootOutline.get();
    pass.lazyImages = lazyImages;
    pass.readOnInBinary = true;
    bool brokeOff = false;
    pass.brokeOff = &brokeOff;
    const bool read = runPass(bytes, state, pass);
    info.entitiesLeftOut = state.sawEntityReference;
    if (!read)
        return QString();
    // What could be read shows, and the reader learns where it ends.
    if (brokeOff)
        page.append(BookPage::stopsHereNotice().toUtf8());
    page.append(BookPage::kPageEnd.toUtf8());
    return LargeBuffers::fromUtf8(page);
}

bool fb2ReadContentsAndImages(FB2FileInfo& info, const QByteArray& bytes)
{
    if (!info.tocRootOutline)
        info.tocRootOutline = DocOutline::initWithName(QStringLiteral(""));
    info.tocRootOutline->removeAllChildren();
    FB2NodeState state;
    state.keepAllBinaries = true;
    Pass pass;
    pass.handle = info.fb2Handle();
    pass.info = &info;
    pass.outlineRoot = info.tocRootOutline.get();
    pass.readOnInBinary = true;
    const bool read = runPass(bytes, state, pass);
    info.entitiesLeftOut = state.sawEntityReference;
    return read;
}

QImage fb2CoverThumbnail(FB2Handle* handle, const QString& path, const QSize& size)
{
    FB2HandlePtr opened;
    if (!handle) {
        opened = fb2OpenFile(path);
        handle = opened.get();
    }
    return coverThumbnailKeptInCache(path, fb2CoverData(handle), size);
}

} // namespace wf
