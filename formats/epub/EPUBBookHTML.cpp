#include "formats/epub/EPUBBookHTML.h"

#include <QLoggingCategory>
#include <QFuture>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStringList>
#include <QThread>
#include <QThreadPool>
#include <QUrl>
#include <QtConcurrentRun>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>

#include "formats/BookFormats.h"
#include "foundation/TextHelpers.h"
#include "platform/LargeBuffers.h"
#include "formats/MergedBookPage.h"
#include "formats/WellFormedXHTML.h"

Q_DECLARE_LOGGING_CATEGORY(lcEpub)

namespace wf {

using namespace wfepub;
using namespace MergedBookPage;

namespace {

const QString kDefaultCoverImage = QStringLiteral("_wf_res_epub_cover.png");
// Imports nest no deeper than this.
constexpr int kMaxImportDepth = 8;

enum class CoverKind {
    PackageImage,  // the package names an image
    CoverPage,     // the package names a page at the start of the spine: it is section 0
    DerivedImage,  // the first image of a page, or the stock image
};

bool isImageExtension(const QString& ext)
{
    return ext == QLatin1String("jpg") || ext == QLatin1String("gif") || ext == QLatin1String("png")
        || ext == QLatin1String("jpeg");
}

bool isPageExtension(const QString& ext)
{
    return ext == QLatin1String("html") || ext == QLatin1String("xhtml") || ext == QLatin1String("xml")
        || ext == QLatin1String("htm");
}

// A content document the page would serve as XHTML: its media type says
// so, or, without one, its name.
bool isXHTMLDocument(const QString& path, const QString& mediaType)
{
    if (!mediaType.isEmpty()) {
        const qsizetype parameters = mediaType.indexOf(u';');
        const QStringView type = QStringView(mediaType).first(parameters < 0 ? mediaType.size() : parameters).trimmed();
        return type.compare(QLatin1String("application/xhtml+xml"), Qt::CaseInsensitive) == 0;
    }
    const qsizetype dot = path.lastIndexOf(u'.');
    const QString ext = dot < 0 ? QString() : path.mid(dot + 1).toLower();
    return ext == QLatin1String("xhtml") || ext == QLatin1String("xht") || ext == QLatin1String("xml");
}

// The text of an XHTML content document as it goes into the page. The web
// engine's XML parser stops at the first error and drops the rest of the
// page: a document that is not well-formed ("<year>" in its text, a bare
// "&") is mended, not merged as it is. (What merging makes of the files may
// still not be XML, a file declared HTML among XHTML ones: the content
// scheme checks the page as it serves it, and serves such a page as HTML.)
QString wellFormedContent(const QString& text, const QByteArray& utf8, const QString& path)
{
    bool repaired = false;
    QString out = WellFormedXHTML::documentForXHTMLPage(text, utf8, &repaired);
    if (repaired)
        qCInfo(lcEpub) << "content file is not well-formed XML, read as HTML instead:" << path;
    return out;
}

QString suffixOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot < 0 || dot < slash)
        return QString(QLatin1String(""));
    return path.mid(dot + 1);
}

QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString(QLatin1String("")) : path.left(slash + 1);
}

bool hasScheme(const QString& ref)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]*:"));
    return scheme.match(ref).hasMatch();
}

QString percentDecoded(const QString& text)
{
    return text.contains(u'%') ? QUrl::fromPercentEncoding(text.toUtf8()) : text;
}

// A reference of the document at basePath, as written in its markup or
// style (escaped), as a container path: decoded, without fragment and
// query, resolved. Null for outside references and for ones that climb
// above the root.
QString containerPathOfReference(const QString& basePath, const QString& reference)
{
    QString ref = reference.trimmed();
    if (ref.isEmpty() || hasScheme(ref))
        return QString();
    const qsizetype cut = ref.indexOf(QRegularExpression(QStringLiteral("[#?]")));
    if (cut >= 0)
        ref.truncate(cut);
    if (ref.isEmpty())
        return QString();
    return resolveContainerPath(basePath, percentDecoded(ref));
}

// A container path as it may stand in a page's src attribute.
QString urlPathOf(const QString& containerPath)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(containerPath, "/"));
}

// An image reference of the page at pagePath, for the cover block that
// stands at the book root: escapes kept, resolved against the page's folder.
// Empty when it cannot be placed.
QString coverReferenceFromPage(const QString& src, const QString& pagePath)
{
    if (src.isEmpty())
        return QString();
    if (hasScheme(src))
        return src.startsWith(QLatin1String("data:"), Qt::CaseInsensitive) ? src : QString();
    const QString resolved = resolveContainerPath(pagePath, src);
    return resolved.isEmpty() ? QString() : resolved;
}

// Whether the page at pagePath shows the image at imagePath (an image
// source, an SVG image, a link or a background of its markup).
bool pageShowsImage(const QString& page, const QString& pagePath, const QString& imagePath)
{
    static const QRegularExpression refs(
        QStringLiteral("(?:\\b(?:src|href)\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)')|url\\(\\s*[\"']?([^\"')]*))"),
        QRegularExpression::CaseInsensitiveOption);
    for (auto it = refs.globalMatch(page); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QString value = m.captured(1);
        if (value.isNull())
            value = m.captured(2);
        if (value.isNull())
            value = m.captured(3);
        const QString path = containerPathOfReference(pagePath, value);
        if (!path.isEmpty() && path.compare(imagePath, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The readable items at the start of the linear spine, at most count.
QStringList firstReadableItems(const Epub* epub, int count)
{
    QStringList out;
    EIteratorHandle it = epub_get_iterator(epub, SpineLinear, 0);
    if (!it)
        return out;
    do {
        if (epub_it_get_curr(it.get()))
            out << epub_it_get_curr_url(it.get());
    } while (out.size() < count && epub_it_get_next(it.get()));
    return out;
}

// "wf_<key>" must be one class name: "/" becomes "_", "." and anything else
// that is no name character becomes "-".
QString styleKeyOf(const QString& reference)
{
    QString key = reference;
    key.replace(u'/', u'_');
    key.replace(u'.', u'-');
    for (QChar& c : key) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'
            || u == '-';
        if (!ok)
            c = u'-';
    }
    return key;
}

// Class text taken from a page may hold anything its quotes allowed.
QString attributeSafe(const QString& text)
{
    QString out = text;
    out.replace(u'"', QLatin1String("&quot;"));
    out.replace(u'<', QLatin1String("&lt;"));
    out.replace(u'>', QLatin1String("&gt;"));
    return out;
}

// The body attributes with the fixed page height at the front of their style.
QString withHeightStyle(const QString& attributes, int height)
{
    static const QRegularExpression style(QStringLiteral("\\bstyle\\s*=\\s*[\"']"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QString rule = QStringLiteral("height:%1px; ").arg(height);
    QString out = attributes;
    const QRegularExpressionMatch m = style.match(out);
    if (m.hasMatch())
        out.insert(m.capturedEnd(), rule);
    else
        out.prepend(QStringLiteral(" style=\"height:%1px;\" ").arg(height));
    return out;
}

// The page is served as UTF-8 whatever its files were written in.
void declareUTF8(QString& head)
{
    static const QRegularExpression declaration(
        QStringLiteral("(<\\?xml[^>]*?encoding\\s*=\\s*)([\"'])[^\"']*\\2"), QRegularExpression::CaseInsensitiveOption);
    head.replace(declaration, QStringLiteral("\\1\\2utf-8\\2"));
    forceUTF8Charset(head);
}

// An upper bound on the length of the style text once its url()s are made
// paths from the book root: each may gain the folder of basePath and quotes.
qsizetype rebasedSizeBound(const QString& styleText, const QString& basePath)
{
    return styleText.size() + styleText.count(QLatin1String("url("), Qt::CaseInsensitive) * (basePath.size() + 2);
}

// An upper bound on the length of scopedStyleSheet(styleText, prefix): the
// prefix goes before every rule and after every comma of its selectors, and
// every rule, at-rule and block end may gain a line break and a brace. A
// sheet of short selectors would otherwise grow many times over.
qsizetype scopedSizeBound(const QString& styleText, const QString& prefix)
{
    qsizetype rules = 0;
    qsizetype commas = 0;
    qsizetype marks = 0;
    for (const QChar c : styleText) {
        switch (c.unicode()) {
        case '{': ++rules; break;
        case ',': ++commas; break;
        case '}':
        case '@': ++marks; break;
        default: break;
        }
    }
    return styleText.size() + (rules + commas) * prefix.size() + (rules + marks) * 2;
}

// An upper bound on the length of a content file's text once merged: each
// opening tag may gain the file's anchor name (ids, names, links within the
// file), its folder (images, links up the tree), its folder's anchor name
// (links to other files) and a few characters of markup.
qsizetype mergedSizeBound(const QString& text, const QString& fileKey, const QString& directory,
                          const QString& directoryKey)
{
    qsizetype tags = 0;
    const qsizetype n = text.size();
    const QChar* d = text.constData();
    for (qsizetype i = indexOfAscii(text, '<'); i >= 0 && i + 1 < n; i = indexOfAscii(text, '<', i + 1)) {
        if ((d[i + 1] >= u'a' && d[i + 1] <= u'z') || (d[i + 1] >= u'A' && d[i + 1] <= u'Z'))
            ++tags;
    }
    // Folders are escaped for attributes, up to three characters for one.
    const qsizetype perTag = 2 * (fileKey.size() + 3 * directory.size() + directoryKey.size()) + 16;
    return n + tags * perTag;
}

// One style sheet load: what is left of the characters its text may take,
// and how many sheets were left out for want of them.
struct StyleLoad {
    qsizetype budget = 0;
    int leftOut = 0;
};

QString loadStyleSheet(const Epub* epub, const QString& path, int depth, QSet<QString>& seen, StyleLoad& load)
{
    if (path.isEmpty() || depth > kMaxImportDepth || seen.contains(path))
        return QString();
    seen.insert(path);
    if (load.budget <= 0) {
        ++load.leftOut;
        return QString();
    }
    // Decoded text has no more characters than the file has bytes (a
    // legacy encoding aside, checked below), so a sheet that cannot fit is
    // refused before it is inflated.
    bool tooLarge = false;
    const QByteArray data = epub_get_data(epub, path, qMin<qint64>(kMaxEpubStyleSheetSize, load.budget), &tooLarge);
    if (tooLarge)
        ++load.leftOut;
    if (data.isEmpty())
        return QString();
    bool exact = false;
    QString text = epubDecodeContent(data, &exact);
    if (!exact)
        text = QString::fromLatin1(data);
    if (text.size() > load.budget) {
        ++load.leftOut;
        return QString();
    }
    load.budget -= text.size();

    // Imports come first in a sheet; they are taken out, loaded in their
    // place (under their media list) and the rest rebased.
    static const QRegularExpression import(
        QStringLiteral("@import\\s+(?:url\\(\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\"')\\s]*))\\s*\\)|\"([^\"]*)\"|'([^']*)')"
                       "([^;{}]*);"),
        QRegularExpression::CaseInsensitiveOption);
    QString imported;
    QString rest;
    qsizetype copied = 0;
    for (auto it = import.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        rest += QStringView(text).mid(copied, m.capturedStart() - copied);
        copied = m.capturedEnd();
        QString ref;
        for (int k = 1; k <= 5 && ref.isNull(); ++k)
            ref = m.captured(k);
        const QString sheet = loadStyleSheet(epub, containerPathOfReference(path, ref), depth + 1, seen, load);
        if (sheet.isEmpty())
            continue;
        const QString media = m.captured(6).trimmed();
        const QString piece = media.isEmpty() ? sheet + u'\n' : QStringLiteral("@media %1 {\n%2\n}\n").arg(media, sheet);
        // The sheet was counted when it was read; its wrapping is counted here.
        const qsizetype wrapping = piece.size() - sheet.size();
        if (wrapping > load.budget) {
            ++load.leftOut;
            continue;
        }
        load.budget -= wrapping;
        imported += piece;
    }
    rest += QStringView(text).mid(copied);
    text = QString();
    const qsizetype growth = rebasedSizeBound(rest, path) - rest.size();
    if (growth > load.budget) {
        ++load.leftOut;
        return imported;
    }
    load.budget -= growth;
    return imported + epubRebaseStyleURLs(rest, path);
}

// What a content file becomes before it joins the page: read, decoded,
// mended where it is not well-formed XML, measured and merged. Files are
// prepared on worker threads, several at once, and joined in spine order;
// everything the join decides (the page's bound, the cover, the styles) is
// taken from what the preparation measured, as if it had been done in turn.
struct PreparedSection {
    qsizetype dataSize = 0;      // bytes read; 0 when the file is left out
    qsizetype decodedSize = -1;  // characters before merging; -1 when too large to decode
    qsizetype mergedBound = -1;  // bound of the merged text; -1 when not merged
    bool showsCover = false;     // the file only shows the package's cover image
    QString directory;
    QString fileKey;
    QString head;
    QString bodyAttributes;
    // The merged text as it goes into the page: UTF-8, made on the thread
    // that merged it, and its length in characters, which the page's
    // bounds count.
    QByteArray text;
    qsizetype textChars = 0;
};

PreparedSection prepareSection(const Epub* epub, const QString& path, const QString& type, QByteArray data,
                               bool coverSection, const QString& coverImagePath)
{
    PreparedSection s;
    if (!coverSection) {
        bool tooLarge = false;
        data = epub_get_data(epub, path, kMaxEpubContentFileSize, &tooLarge);
        if (tooLarge)
            qCWarning(lcEpub) << "spine file left out, larger than" << kMaxEpubContentFileSize << "bytes:" << path;
    }
    s.dataSize = data.size();
    // A file has at least as many bytes as characters once decoded: one
    // that cannot fit into any page is not decoded at all.
    if (data.isEmpty() || s.dataSize > kMaxEpubPageChars)
        return s;
    bool asUtf8 = false;
    QString text = epubDecodeContent(data, nullptr, &asUtf8);
    if (isXHTMLDocument(path, type))
        text = wellFormedContent(text, asUtf8 ? data : QByteArray(), path);
    data = QByteArray();
    s.decodedSize = text.size();
    if (s.decodedSize > kMaxEpubPageChars)
        return s;
    s.directory = folderOf(path);
    s.fileKey = BookPage::anchorNameForPath(path);
    const QString directoryKey =
        s.directory.isEmpty() ? QString(QLatin1String("")) : BookPage::anchorNameForPath(s.directory.chopped(1));
    // Merging prefixes names and references: a file of many tags and a
    // long path could grow past the page before it could be checked.
    const qsizetype bound = mergedSizeBound(text, s.fileKey, s.directory, directoryKey);
    if (bound > kMaxEpubPageChars)
        return s;
    s.mergedBound = bound;
    s.head = fileHead(text, s.directory);
    s.bodyAttributes = bodyTagAttributes(text);
    if (!coverImagePath.isEmpty())
        s.showsCover = pageShowsImage(text, path, coverImagePath);
    if (coverSection)
        mergeCoverFile(text, s.directory);
    else
        mergeContentFile(text, s.fileKey, s.directory, directoryKey);
    s.textChars = text.size();
    s.text = text.toUtf8();
    return s;
}

// Every "&nbsp;" of the page made "&#160;", where it stands (the two are as
// long); the page's "&"s are looked for, far fewer than its bytes.
void nbspMadeNumeric(QByteArray& page)
{
    static constexpr char kNamed[] = "&nbsp;";
    static constexpr char kNumeric[] = "&#160;";
    constexpr size_t length = sizeof(kNamed) - 1;
    char* at = page.data();
    char* const end = at + page.size();
    while (size_t(end - at) >= length) {
        auto* amp = static_cast<char*>(std::memchr(at, '&', size_t(end - at) - length + 1));
        if (!amp)
            break;
        if (std::memcmp(amp, kNamed, length) == 0) {
            std::memcpy(amp, kNumeric, length);
            at = amp + length;
        } else {
            at = amp + 1;
        }
    }
}

// Preparing files is most of building a page: a pool of its own, so that a
// build waiting for its files never waits behind work of the global pool.
QThreadPool& sectionPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 8));
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *pool;
}

} // namespace

QString epubRebaseStyleURLs(const QString& styleText, const QString& basePath)
{
    static const QRegularExpression url(QStringLiteral("url\\(\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\"')\\s]*))\\s*\\)"),
                                        QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype copied = 0;
    for (auto it = url.globalMatch(styleText); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        int group = 1;
        while (group < 3 && m.captured(group).isNull())
            ++group;
        const QString value = m.captured(group).trimmed();
        if (value.isEmpty() || value.startsWith(u'#') || hasScheme(value))
            continue;
        const QString resolved = value.startsWith(u'/') ? resolveContainerPath(QString(), value.mid(1))
                                                         : resolveContainerPath(basePath, value);
        if (resolved.isNull())
            continue;
        const QChar quote = group == 2 ? u'\'' : u'"';
        out += QStringView(styleText).mid(copied, m.capturedStart() - copied);
        out += QLatin1String("url(") + quote + resolved + quote + u')';
        copied = m.capturedEnd();
    }
    if (copied == 0)
        return styleText;
    out += QStringView(styleText).mid(copied);
    return out;
}

QString epubLoadStyleSheet(const Epub* epub, const QString& path, qsizetype maxChars)
{
    QSet<QString> seen;
    StyleLoad load;
    load.budget = maxChars;
    return loadStyleSheet(epub, path, 0, seen, load);
}

namespace {
std::optional<EpubSizeBounds>& testBounds()
{
    static std::optional<EpubSizeBounds> bounds;
    return bounds;
}

bool inflatesLikeABomb(quint64 size, quint64 compressed, qint64 ratio)
{
    return compressed == 0 || size / compressed > quint64(ratio);
}
} // namespace

EpubSizeBounds epubSizeBounds()
{
    return testBounds().value_or(EpubSizeBounds());
}

void setEpubSizeBoundsForTesting(std::optional<EpubSizeBounds> bounds)
{
    testBounds() = bounds;
}

QString epubSizeRefusal(const Epub* epub, const EpubSizeBounds& bounds)
{
    // Declared sizes may be anything up to 2^64: the sums saturate.
    const auto add = [](quint64 a, quint64 b) { return b > ~quint64(0) - a ? ~quint64(0) : a + b; };
    quint64 total = 0;
    quint64 totalCompressed = 0;
    EIteratorHandle it = epub_get_iterator(epub, SpineLinear, 0);
    do {
        // Items that can't be read are left out of the page, and so here.
        if (!it || !epub_it_get_curr(it.get()))
            continue;
        quint64 size = 0;
        quint64 compressed = 0;
        if (!epub_get_sizes(epub, epub_it_get_curr_url(it.get()), &size, &compressed))
            continue;
        if (size > quint64(bounds.chapterBytes)) {
            qCWarning(lcEpub) << "book refused: a spine file declares" << size << "bytes from" << compressed;
            return inflatesLikeABomb(size, compressed, bounds.bombRatio)
                ? BookFormats::archiveBombReason()
                : BookFormats::chapterTooLargeReason(qint64(size), bounds.chapterBytes);
        }
        total = add(total, size);
        totalCompressed = add(totalCompressed, compressed);
    } while (epub_it_get_next(it.get()));
    if (total <= quint64(bounds.bookBytes))
        return QString();
    qCWarning(lcEpub) << "book refused: its spine declares" << total << "bytes from" << totalCompressed;
    return inflatesLikeABomb(total, totalCompressed, bounds.bombRatio)
        ? BookFormats::archiveBombReason()
        : BookFormats::bookTooLargeReason(qint64(std::min<quint64>(total, quint64(INT64_MAX))), bounds.bookBytes);
}

QByteArray epubCreateBookHTML(EPUBFileInfo& info, bool lazyImages, qsizetype* chars)
{
    const Epub* epub = info.epubHandle();
    if (!epub)
        return QByteArray();
    const QString coverHref = info.coverHref;

    // ---- the cover ----
    CoverKind kind = CoverKind::DerivedImage;
    QString coverImage;
    QByteArray coverPageData;
    const QString hrefExtension = suffixOf(coverHref).toLower();
    if (!coverHref.isEmpty() && isImageExtension(hrefExtension)) {
        kind = CoverKind::PackageImage;
        coverImage = urlPathOf(coverHref);
    } else if (!coverHref.isEmpty() && isPageExtension(hrefExtension)) {
        // Only a cover page at the very start of the book stands in for the
        // first section; one further on is a chapter like any other, and
        // the cover block shows its image.
        bool tooLarge = false;
        const QByteArray data = epub_get_data(epub, coverHref, kMaxEpubContentFileSize, &tooLarge);
        if (tooLarge)
            qCWarning(lcEpub) << "cover page left out, larger than" << kMaxEpubContentFileSize << "bytes:" << coverHref;
        if (!data.isEmpty() && firstReadableItems(epub, 2).contains(coverHref)) {
            kind = CoverKind::CoverPage;
            coverPageData = data;
        } else if (!data.isEmpty()) {
            coverImage = coverReferenceFromPage(coverImageSrcInPage(epubDecodeContent(data)), coverHref);
        }
    }
    if (kind == CoverKind::DerivedImage && coverImage.isEmpty()) {
        if (isPageExtension(suffixOf(info.coverPath))) {
            const QString first = epubDecodeContent(epub_get_data(epub, info.coverPath, kMaxEpubContentFileSize));
            coverImage = coverReferenceFromPage(coverImageSrcInPage(first), info.coverPath);
        }
        if (coverImage.isEmpty())
            coverImage = kDefaultCoverImage;
    }

    // The page grows in one buffer, as UTF-8, the form in which it is
    // served: each file's text comes encoded from the thread that merged
    // it and is let go once appended. Its bounds count characters, as the
    // page's text has them (pageChars). Its head is known only at the end
    // (the last fixed page's style goes into it), so room is kept for it at
    // the front, to be filled in place: a page of many megabytes is neither
    // copied again nor allocated twice.
    constexpr qsizetype kHeadRoom = 64 * 1024;
    QByteArray page(kHeadRoom, ' ');
    qsizetype pageChars = kHeadRoom;
    const auto append = [&](const QString& piece) {
        page += piece.toUtf8();
        pageChars += piece.size();
    };
    append(QStringLiteral("<body id=\"%1\">").arg(BookPage::kEpubBodyId) + BookPage::kCoverBlockStart);
    if (kind != CoverKind::CoverPage) {
        append(QStringLiteral("<img id=\"%1\" ").arg(BookPage::kBookCoverImageId)
               + BookPage::imageSourceAttributes(coverImage, lazyImages) + QStringLiteral(" /></div>")
               + BookPage::kBodyOrgStart);
    }

    // ---- the spine ----
    QSet<QString> styleKeys;
    QString mergedCss;
    QString viewportCss;
    QString heads[3];  // of the files with index 0, 2 and 4
    int fixedCount = 0;
    QString lastExtension;
    QString lastType;
    int index = 0;
    bool capped = false;
    int stylesLeftOut = 0;
    const auto styleRoom = [&] { return kMaxEpubStyleChars - mergedCss.size() - viewportCss.size(); };

    // The linear spine, read once: its files are prepared ahead of the join.
    struct SpineEntry {
        QString path;
        QString type;
        bool readable = false;
    };
    std::vector<SpineEntry> spine;
    {
        EIteratorHandle it = epub_get_iterator(epub, SpineLinear, 0);
        if (it) {
            do {
                SpineEntry e;
                e.readable = epub_it_get_curr(it.get());
                e.path = epub_it_get_curr_url(it.get());
                e.type = epub_it_get_curr_type(it.get());
                spine.push_back(std::move(e));
            } while (epub_it_get_next(it.get()));
        }
    }
    // Room for the whole page at once, from the files' declared sizes (a
    // character for each byte and a fifth more for what merging adds; a
    // page that outgrows it grows as before): it is written once, and huge
    // pages spare it most of its page faults.
    {
        quint64 declared = 0;
        for (const SpineEntry& e : spine) {
            quint64 size = 0;
            if (e.readable && epub_get_sizes(epub, e.path, &size, nullptr))
                declared += std::min<quint64>(size, quint64(kMaxEpubContentFileSize));
        }
        declared += declared / 5 + 512 * quint64(spine.size());
        LargeBuffers::reserveLarge(page, kHeadRoom + qsizetype(std::min<quint64>(declared, quint64(kMaxEpubPageChars))));
    }
    // Wherever the cover page stands in the spine (an unreadable item
    // before it makes it the third), it is merged once only.
    const auto preparedAhead = [&](size_t at) {
        return spine[at].readable && !(kind == CoverKind::CoverPage && spine[at].path == coverHref);
    };
    // Only the first files can be the one that shows the package's cover
    // image; the look for it is left out of the others.
    const auto coverLookFor = [&](size_t at) {
        return kind == CoverKind::PackageImage && at < 2 ? coverHref : QString();
    };
    // Files in preparation are bounded by count and by their declared
    // sizes, so that a book of large files holds only a few of them at once.
    QThreadPool& pool = sectionPool();
    const size_t maxAhead = size_t(std::max(2, pool.maxThreadCount() * 2));
    constexpr quint64 kMaxBytesAhead = 64ull * 1024 * 1024;
    struct Ahead {
        size_t at;
        quint64 bytes;
        QFuture<PreparedSection> future;
    };
    std::deque<Ahead> ahead;
    quint64 bytesAhead = 0;
    size_t nextToPrepare = 0;
    const auto prepareAhead = [&] {
        while (nextToPrepare < spine.size() && ahead.size() < maxAhead
               && (ahead.empty() || bytesAhead < kMaxBytesAhead)) {
            const size_t at = nextToPrepare++;
            if (!preparedAhead(at))
                continue;
            quint64 size = 0;
            epub_get_sizes(epub, spine[at].path, &size, nullptr);
            size = std::min<quint64>(size, quint64(kMaxEpubContentFileSize));
            ahead.push_back({at, size, QtConcurrent::run(&pool, prepareSection, epub, spine[at].path, spine[at].type,
                                                         QByteArray(), false, coverLookFor(at))});
            bytesAhead += size;
        }
    };
    const auto takePrepared = [&](size_t at) {
        // Files before this one were taken over by the cover section.
        while (!ahead.empty() && ahead.front().at < at) {
            ahead.front().future.waitForFinished();
            bytesAhead -= ahead.front().bytes;
            ahead.pop_front();
        }
        prepareAhead();
        if (ahead.empty() || ahead.front().at != at)
            return prepareSection(epub, spine[at].path, spine[at].type, QByteArray(), false, coverLookFor(at));
        PreparedSection prepared = ahead.front().future.takeResult();
        bytesAhead -= ahead.front().bytes;
        ahead.pop_front();
        prepareAhead();
        return prepared;
    };
    // Whatever is still in preparation when the join stops is let finish:
    // its threads read the book.
    const auto finishAhead = qScopeGuard([&] {
        for (Ahead& entry : ahead)
            entry.future.waitForFinished();
    });

    for (size_t at = 0; at < spine.size() && !capped; ++at) {
        const bool coverSection = index == 0 && kind == CoverKind::CoverPage;
        // The cover page stands in place of the spine's first item.
        const QString path = coverSection ? coverHref : spine[at].path;
        if (!coverSection && !preparedAhead(at))
            continue;
        PreparedSection prepared = coverSection
            ? prepareSection(epub, path, QString(), coverPageData, true, QString())
            : takePrepared(at);
        if (index == 0 && kind == CoverKind::PackageImage && at >= 2 && prepared.mergedBound >= 0) {
            // The first file of the page lies further on (those before it
            // could not be read): it is prepared again with the look.
            prepared = prepareSection(epub, path, spine[at].type, QByteArray(), false, coverHref);
        }
        if (prepared.dataSize == 0)
            continue;
        if (pageChars + prepared.dataSize > kMaxEpubPageChars
            || pageChars + std::max<qsizetype>(prepared.decodedSize, 0) > kMaxEpubPageChars
            || prepared.decodedSize < 0 || prepared.mergedBound < 0
            || pageChars + prepared.mergedBound > kMaxEpubPageChars) {
            qCWarning(lcEpub) << "book page cut short before" << path;
            capped = true;
            break;
        }
        const QString& fileKey = prepared.fileKey;
        const int headSlot = (index == 0 || index == 2 || index == 4) ? index / 2 : -1;
        if (headSlot >= 0) {
            lastExtension = suffixOf(path);
            lastType = spine[at].type;
        }
        const QString& head = prepared.head;
        if (headSlot >= 0)
            heads[headSlot] = head;
        const QStringList sheets = head.isNull() ? QStringList() : styleSheetLinks(head);
        QString bodyAttributes = std::move(prepared.bodyAttributes);
        const QString bodyClass = takeClassAttribute(bodyAttributes);
        const QString bodyClasses = bodyClass.isEmpty() ? QString(QLatin1String("")) : u' ' + bodyClass;

        QString viewportClass;
        const int height = head.isNull() ? 0 : viewportHeight(head);
        if (height > 0) {
            const QString inlineStyle = inlineStyleText(head);
            if (!inlineStyle.isEmpty()) {
                const QString scope = QStringLiteral("div#%1 ").arg(BookPage::sectionId(index));
                if (rebasedSizeBound(inlineStyle, path) > styleRoom()) {
                    ++stylesLeftOut;
                } else {
                    const QString rebased = epubRebaseStyleURLs(inlineStyle, path);
                    if (scopedSizeBound(rebased, scope) > styleRoom())
                        ++stylesLeftOut;
                    else
                        viewportCss += scopedStyleSheet(rebased, scope);
                }
            }
            bodyAttributes = withHeightStyle(bodyAttributes, height);
            ++fixedCount;
            viewportClass = u' ' + BookPage::kViewportClass;
        }

        // A first page that only shows the package's cover image would show
        // it twice; it is left out, and its number is taken all the same.
        if (index == 0 && kind == CoverKind::PackageImage && prepared.showsCover) {
            ++index;
            continue;
        }
        QByteArray text = std::move(prepared.text);

        QString open = BookPage::sectionAnchor(fileKey)
            + QStringLiteral("<div id=\"%1\" class=\"%2")
                  .arg(BookPage::sectionId(index),
                       BookPage::kFileSectionClass + viewportClass + attributeSafe(bodyClasses));
        for (const QString& sheet : sheets) {
            const QString key = styleKeyOf(sheet);
            open += u' ' + BookPage::styleSheetClass(key);
            if (styleKeys.contains(key))
                continue;
            // Recorded even when the sheet cannot be read or does not fit:
            // it is not tried again.
            styleKeys.insert(key);
            QSet<QString> seen;
            StyleLoad load;
            load.budget = styleRoom();
            const QString css = loadStyleSheet(epub, containerPathOfReference(QString(), sheet), 0, seen, load);
            stylesLeftOut += load.leftOut;
            if (css.isEmpty())
                continue;
            const QString scope = QStringLiteral("div.%1 ").arg(BookPage::styleSheetClass(key));
            if (scopedSizeBound(css, scope) > styleRoom())
                ++stylesLeftOut;
            else
                mergedCss += scopedStyleSheet(css, scope);
        }
        // What merging made of the file, checked again: the page keeps to
        // its bound even should the estimate above ever fall short.
        if (pageChars + open.size() + bodyAttributes.size() + prepared.textChars + 256 > kMaxEpubPageChars) {
            qCWarning(lcEpub) << "book page cut short at" << path;
            capped = true;
            break;
        }
        append(open + u'"' + bodyAttributes + u'>');
        page += text;
        pageChars += prepared.textChars;
        text = QByteArray();
        append(QStringLiteral("</div>")
               + (coverSection ? QStringLiteral("</div>") + BookPage::kBodyOrgStart : BookPage::kSectionSeparator));
        ++index;
    }

    if (stylesLeftOut > 0) {
        qCWarning(lcEpub) << stylesLeftOut << "style sheets left out: larger than" << kMaxEpubStyleSheetSize
                          << "bytes or than what was left of" << kMaxEpubStyleChars << "characters of style text";
    }
    if (index == 0) {
        qCWarning(lcEpub) << "no spine file of the book could be merged";
        return QByteArray();
    }
    append(BookPage::kPageEnd);

    // ---- the head ----
    QString head = !heads[1].isNull() ? heads[1] : heads[0];
    if (!heads[2].isNull())
        head = heads[2];
    head = finishBookHead(head, heads[0], viewportCss, info.fingerprint);
    declareUTF8(head);
    info.cssCache = mergedCss.toUtf8();

    QString extension;
    if (!lastType.isEmpty()) {
        // "application/XHTML+xml" and "application/xhtml+xml; charset=utf-8" are XHTML too.
        const qsizetype parameters = lastType.indexOf(u';');
        const QStringView type = QStringView(lastType).first(parameters < 0 ? lastType.size() : parameters).trimmed();
        extension = type.compare(QLatin1String("application/xhtml+xml"), Qt::CaseInsensitive) == 0
            ? QStringLiteral("xhtml")
            : QStringLiteral("html");
    } else {
        extension = lastExtension.toLower();
        if (extension != QLatin1String("html") && extension != QLatin1String("xhtml")
            && extension != QLatin1String("xml"))
            extension = QStringLiteral("html");
    }
    info.bookhtml = BookPage::epubBookName(extension);
    info.bViewport = fixedCount > 0.5 * index;
    if (chars)
        *chars = pageChars - kHeadRoom + head.size();
    const QByteArray headBytes = head.toUtf8();
    QByteArray out;
    if (headBytes.size() <= kHeadRoom) {
        // The head goes at the end of its room, and the room before it is
        // let go from the front: no byte of the page moves.
        const qsizetype spare = kHeadRoom - headBytes.size();
        std::memcpy(page.data() + spare, headBytes.constData(), size_t(headBytes.size()));
        page.remove(0, spare);
        out = std::move(page);
    } else {
        LargeBuffers::reserveLarge(out, headBytes.size() + page.size() - kHeadRoom);
        out += headBytes;
        out += QByteArrayView(page).sliced(kHeadRoom);
        page = QByteArray();
    }
    if (extension == QLatin1String("xhtml"))
        nbspMadeNumeric(out);  // XML knows no HTML entities
    return out;
}

} // namespace wf
