/*
 * Turns a book file into one HTML page with a list of chapter labels, then answers requests for
 * that page and for the book's inner files by path. QuickBook::open picks the class for the
 * format, whose quickBookWithURL opens the file, builds or chooses the page and gives null when
 * that fails. pageURL joins the fingerprint and pagePath() into the address to load. The requests
 * that follow end in getDataFromInternalFile, which must know the page by the very name pagePath()
 * gave. The factories fill a book before they hand out its pointer, so they take no lock
 * themselves.
 */
#include "shelf/QuickBooks.h"

#include "formats/BookCovers.h"
#include "formats/BookFormats.h"
#include "formats/MergedBookPage.h"
#include "formats/chm/CHMFileInfo.h"
#include "formats/chm/CHMObjects.h"
#include "formats/chm/CHMQuickLook.h"
#include "formats/chm/CHMTOCGenerator.h"
#include "formats/COutline.h"
#include "formats/DocOutline.h"
#include "formats/comic/CBZDocument.h"
#include "formats/comic/CBZFileInfo.h"
#include "formats/epub/EPUBBookHTML.h"
#include "formats/epub/EPUBDocument.h"
#include "formats/epub/EPUBFileInfo.h"
#include "formats/fb2/FB2FileInfo.h"
#include "formats/fb2/FB2Reader.h"
#include "formats/mobi/MOBIDocument.h"
#include "formats/mobi/MOBIFileInfo.h"
#include "formats/mobi/MobiBookHTML.h"
#include "platform/StoredNames.h"

#include <algorithm>

namespace wf {

namespace {

// Inner names are compared without a leading slash, while requests and archive paths may carry
// one. Only one slash is taken off: "/a/b.html" gives "a/b.html", and "//a" gives "/a".
QString withoutLeadingSlash(const QString& path)
{
    return path.startsWith(u'/') ? path.mid(1) : path;
}

// The topic of each chapter label: the contents list every target of every
// level, so each label is paired with the first entry of its name, in the
// contents' order, at the levels the labels come from. A label found
// nowhere has no target.
QStringList chmLabelTargets(const CHMFileInfo& info, const QStringList& labels, const QString& encodingName)
{
    QStringList targets;
    // A book without a contents path, or whose contents cannot be read, skips the parsing below.
    // The labels still each get an entry in the result.
    const std::optional<QByteArray> data = info.tocPath.isEmpty() ? std::nullopt
                                                                    : chmObjectData(info.source(), info.tocPath);
    std::unique_ptr<COutline> outline = COutline::initForToc();
    if (data) {
        CHMTOCGenerator generator(*data, encodingName);
        generator.doParsingForOutline(*outline);
    }
    // The first two levels laid flat in reading order, a top entry followed by its children: A
    // (a1, a2) and B give A, a1, a2, B. The pointers are borrowed from the outline, which has to
    // outlive this list.
    QList<DocOutline*> entries;
    if (DocOutline* root = outline->getRootOutline().get()) {
        for (qsizetype i = 0; i < root->numberOfChildren(); ++i) {
            DocOutline* top = root->childAtIndex(i);
            entries.append(top);
            for (qsizetype k = 0; k < top->numberOfChildren(); ++k)
                entries.append(top->childAtIndex(k));
        }
    }
    // The search goes on after the last match, so two chapters both named "Notes" get the first
    // and the second such entry, not the same one twice. A label that is not found leaves the
    // position alone, so one miss does not cost the later labels their matches.
    qsizetype from = 0;
    for (const QString& label : labels) {
        QString target;
        for (qsizetype i = from; i < entries.size(); ++i) {
            if (entries.at(i)->label().trimmed() == label.trimmed()) {
                target = withoutLeadingSlash(entries.at(i)->rawPath());
                from = i + 1;
                break;
            }
        }
        // Appended even when empty: a target belongs to the label of the same index, and a skipped
        // entry would shift all that follow.
        targets.append(target);
    }
    return targets;
}

} // namespace

// ---- QuickBook --------------------------------------------------------------------------

std::shared_ptr<QuickBook> QuickBook::open(const QString& path, const QString& type, const QString& fingerprint)
{
    const QUrl url = QUrl::fromLocalFile(path);
    // An extension stands for its format's kind ("azw3" for "mobi").
    const std::optional<BookFormat> format = BookFormats::formatForExtension(type);
    // A type the list of formats does not know as an extension is used as it stands, lower-cased,
    // so a format's own docType can be passed too.
    const QString t = format ? format->docType : type.toLower();
    if (t == QLatin1String("epub"))
        return EPUBQuickBook::quickBookWithURL(url, fingerprint);
    if (t == QLatin1String("mobi"))
        return MOBIQuickBook::quickBookWithURL(url, fingerprint);
    if (t == QLatin1String("fb2"))
        return FB2QuickBook::quickBookWithURL(url, fingerprint);
    if (t == QLatin1String("chm"))
        return CHMQuickBook::quickBookWithURL(url, fingerprint);
    if (t == QLatin1String("comic"))
        return CBZQuickBook::quickBookWithURL(url, fingerprint);
    return nullptr;
}

QUrl QuickBook::pageURL() const
{
    QUrl url;
    url.setScheme(Scheme::Opeb.view());
    // A host name is case-insensitive: the fingerprint goes in as it would
    // come back. The host is never read (the view's holder says which book
    // serves), so one that is no host name is simply left out.
    QUrl probe;
    // The strict parse is tried on a URL of its own, so a fingerprint that is refused leaves the
    // real one untouched and usable.
    probe.setHost(m_fingerprint.toLower(), QUrl::StrictMode);
    url.setHost(probe.isValid() && !probe.host().isEmpty() ? probe.host() : QStringLiteral("localhost"));
    // With a host set, the path has to begin with a slash. setPath takes decoded text by default,
    // so a "%" in a file name stays a plain percent sign.
    url.setPath(u'/' + pagePath());
    return url;
}

// ---- CHM --------------------------------------------------------------------------------

const QString CHMQuickBook::kContentsPageName = QStringLiteral("_wf_quick_contents.html");

CHMQuickBook::~CHMQuickBook() = default;

// Labels and targets are gathered before the page is chosen, because the page made for a book
// without a topic is built from them. Null means the file did not open, or that it has neither a
// topic that exists nor a label.
std::shared_ptr<CHMQuickBook> CHMQuickBook::quickBookWithURL(const QUrl& url, const QString& fingerprint)
{
    std::unique_ptr<CHMFileInfo> info = CHMFileInfo::initWithFile(url.toLocalFile());
    if (!info)
        return nullptr;
    chmLoadFileInfo(*info, QString());
    auto book = std::make_shared<CHMQuickBook>();
    book->m_fingerprint = fingerprint;
    QString encoding;
    QStringList everyTarget;
    chmQuickTOCLabels(info->source(), book->m_tocLabels, &everyTarget, &encoding);
    book->m_tocTargets = chmLabelTargets(*info, book->m_tocLabels, info->encodingName);
    // The default topic, else the home page; a book with neither shows its
    // contents, which as a sitemap file would show nothing at all.
    for (const QString& candidate : {info->chmDefaultFile, info->chmHomeFile}) {
        // A fragment is no part of an archive name: "/intro.htm#top" becomes "intro.htm". The name
        // is stored without its slash and looked up with one, as exist() does.
        const QString page = withoutLeadingSlash(candidate.section(u'#', 0, 0));
        // A file can name a topic it does not contain. Testing for it gives the home page its turn
        // when the default topic is missing.
        if (!page.isEmpty() && info->source().exists(u'/' + page)) {
            book->m_pagePath = page;
            break;
        }
    }
    if (book->m_pagePath.isEmpty()) {
        if (book->m_tocLabels.isEmpty())
            return nullptr;
        // Labels and targets come out of the book and go into markup, so both are escaped. A
        // target is percent-encoded first, with "/" and "#" kept: "a b/c.htm#x" becomes
        // "a%20b/c.htm#x", which still leads to the anchor.
        QString list;
        for (qsizetype i = 0; i < book->m_tocLabels.size(); ++i) {
            const QString target = book->m_tocTargets.value(i);
            const QString label = book->m_tocLabels.at(i).toHtmlEscaped();
            if (target.isEmpty())
                list += QStringLiteral("<li>%1</li>").arg(label);
            else
                list += QStringLiteral("<li><a href=\"%1\">%2</a></li>")
                            .arg(QString::fromUtf8(QUrl::toPercentEncoding(target, "/#")).toHtmlEscaped(), label);
        }
        book->docContent = QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body><ul>%1</ul></body></html>")
                               .arg(list);
        // The page sits at the root of the address, so its links without a leading slash resolve
        // to paths from the archive's root.
        book->m_pagePath = kContentsPageName;
    }
    book->m_info = std::move(info);
    return book;
}

// Asks the archive alone, with or without the leading slash. The generated contents page is not
// considered here.
bool CHMQuickBook::exist(const QString& path) const
{
    return m_info && m_info->source().exists(path.startsWith(u'/') ? path : u'/' + path);
}

std::optional<QByteArray> CHMQuickBook::getDataFromInternalFile(const QString& path)
{
    std::lock_guard lock(readLock());
    const QString name = withoutLeadingSlash(path);
    if (name.isEmpty())
        return std::nullopt;
    // docContent is set only when the contents page was built. A book that opens on one of its own
    // topics answers "not found" for this name.
    if (name == kContentsPageName)
        return docContent.isNull() ? std::nullopt : std::optional<QByteArray>(docContent.toUtf8());
    if (!m_info)
        return std::nullopt;
    return chmObjectData(m_info->source(), u'/' + name);
}

// Never empty: a book that names no encoding is taken as utf-8.
QString CHMQuickBook::usedEncodingName() const
{
    return m_info && !m_info->encodingName.isEmpty() ? m_info->encodingName : QStringLiteral("utf-8");
}

// ---- EPUB -------------------------------------------------------------------------------

EPUBQuickBook::~EPUBQuickBook() = default;

std::shared_ptr<EPUBQuickBook> EPUBQuickBook::quickBookWithURL(const QUrl& url, const QString& fingerprint)
{
    std::unique_ptr<EPUBFileInfo> info = EPUBFileInfo::initWithFile(url.toLocalFile());
    // A null answer from epubSizeRefusal means the book is accepted. The test stands before the
    // page is built, since building is the step that grows with the book.
    if (!info || !epubSizeRefusal(info->epubHandle(), epubSizeBounds()).isNull())
        return nullptr;
    // The page builder is given info and little else, so the fingerprint and the cover have to be
    // in it before the call.
    info->fingerprint = fingerprint;
    epubLoadCoverInfo(*info);
    qsizetype chars = 0;
    const QByteArray page = epubCreateBookHTML(*info, false, &chars);
    if (page.isNull())
        return nullptr;
    auto book = std::make_shared<EPUBQuickBook>();
    book->m_fingerprint = fingerprint;
    book->docContentUtf8 = page;
    // Kept beside the bytes because the two counts differ: "é" is one character but two bytes of
    // UTF-8.
    book->docContentChars = chars;
    // Has to be copied before the next line, which moves info into the book and leaves the local
    // pointer null.
    book->_cssCache = info->cssCache;
    book->m_info = std::move(info);
    // The chapters of the navigation map, each an anchor of the page.
    std::unique_ptr<COutline> outline = COutline::initForToc();
    // The generator takes the shared pointer, so it runs on the book's m_info once the move is
    // done.
    EPUBTOCGenerator(book->m_info).doParsingForOutline(*outline);
    if (DocOutline* root = outline->getRootOutline().get()) {
        for (qsizetype i = 0; i < root->numberOfChildren(); ++i) {
            const DocOutline* chapter = root->childAtIndex(i);
            // A blank chapter is dropped from both lists together, which keeps each label and its
            // target at the same index. Only the top level is listed; deeper entries are not
            // visited.
            if (chapter->label().trimmed().isEmpty())
                continue;
            book->m_tocLabels.append(chapter->label().trimmed());
            book->m_tocTargets.append(withoutLeadingSlash(chapter->path()));
        }
    }
    return book;
}

// getDataFromInternalFile compares requests with this same field, so the address and the page
// served under it cannot come apart.
QString EPUBQuickBook::pagePath() const
{
    return m_info ? m_info->bookhtml : QString();
}

// Names are tried in a fixed order: the page, the stock cover, the "_wf_" names of the base class
// and last the archive. The base class's answer is final even when it has nothing, so an archive
// entry starting with "_wf_" is never reached.
std::optional<QByteArray> EPUBQuickBook::getDataFromInternalFile(const QString& path)
{
    std::lock_guard lock(readLock());
    const QString name = withoutLeadingSlash(path);
    if (name.isEmpty() || !m_info)
        return std::nullopt;
    // Once _bookCache holds anything it is served in place of the page as it was built.
    if (name == m_info->bookhtml)
        return _bookCache.isEmpty() ? docContentUtf8 : _bookCache;
    // A book without a cover shows the stock one, as when it is read.
    if (name == EPUBDocument::kStockCoverName)
        return EPUBDocument::stockCoverData();
    if (name.startsWith(QLatin1String("_wf_")))
        return XMLBasicBook::getDataFromInternalFile(name);
    QByteArray data = wfepub::epub_get_data(m_info->epubHandle(), name);
    if (data.isEmpty())
        return std::nullopt;
    return data;
}

// ---- MOBI -------------------------------------------------------------------------------

MOBIQuickBook::~MOBIQuickBook() = default;

std::shared_ptr<MOBIQuickBook> MOBIQuickBook::quickBookWithURL(const QUrl& url, const QString& fingerprint)
{
    std::unique_ptr<MOBIFileInfo> info = MOBIFileInfo::initWithFile(url.toLocalFile());
    if (!info)
        return nullptr;
    uint8_t encodingIndex = 0;
    // The index is used only if the labels have to come from the older text below; it stays 0 when
    // the call does not set it.
    mobiTextEncoding(info->mobiHandle(), &encodingIndex);
    info->fingerprint = fingerprint;
    const QString page = mobiCreateBookHTML(*info, false);
    if (page.isNull())
        return nullptr;
    auto book = std::make_shared<MOBIQuickBook>();
    book->m_fingerprint = fingerprint;
    book->docContent = page;
    book->_cssCache = info->cssCache;
    // The contents the page was built with; else, for a book whose page
    // came from its newer markup, those of its older text when it has one.
    QString contents = info->tocData;
    if (contents.isEmpty())
        contents = mobiTextToHTML(mobiBookText(info->mobiHandle()), mobiAssembleText(info->mobiHandle(), -1),
                                  encodingIndex);
    // Only labels are filled, so tocTargets() is empty for this format. Without any contents text
    // the labels stay empty as well, and the book is returned all the same.
    if (!contents.isEmpty())
        mobiBuildTOCOutline(contents, book->m_tocLabels);
    // Moved last, because the lines above still reach the file's handle through info.
    book->m_info = std::move(info);
    return book;
}

QString MOBIQuickBook::pagePath() const
{
    return BookPage::kMobiBookName;
}

std::optional<QByteArray> MOBIQuickBook::getDataFromInternalFile(const QString& path)
{
    std::lock_guard lock(readLock());
    const QString name = withoutLeadingSlash(path);
    if (name == BookPage::kMobiBookName)
        return docContent.toUtf8();
    if (name.startsWith(QLatin1String("img/"))) {
        if (!m_info)
            return std::nullopt;
        QByteArray image = mobiImageDataForPath(name, *m_info);
        // Only a null array means that there is no such image. In the EPUB reader above, an empty
        // one is refused as well.
        if (image.isNull())
            return std::nullopt;
        return image;
    }
    return XMLBasicBook::getDataFromInternalFile(name);
}

// ---- FB2 --------------------------------------------------------------------------------

FB2QuickBook::~FB2QuickBook() = default;

std::shared_ptr<FB2QuickBook> FB2QuickBook::quickBookWithURL(const QUrl& url, const QString& fingerprint)
{
    std::unique_ptr<FB2FileInfo> info = FB2FileInfo::initWithFile(url.toLocalFile());
    FB2Handle* handle = info ? info->fb2Handle() : nullptr;
    // Relies on a null handle giving no bytes: the return below is then the only guard for info,
    // which is used without a further test.
    const QByteArray bytes = fb2FileBytes(handle);
    if (bytes.isEmpty())
        return nullptr;
    info->fingerprint = fingerprint;
    const QString page = fb2CreateBookHTML(*info, bytes, false);
    auto book = std::make_shared<FB2QuickBook>();
    // The labels need the file's bytes, which go once the page is made.
    fb2BuildTOC(handle, book->m_tocLabels);
    // Done before the page is tested, so the bytes go on both paths. Nothing after this line may
    // need them; images are later fetched by id through the same handle.
    fb2ReleaseFileData(handle);
    if (page.isNull())
        return nullptr;
    book->m_fingerprint = fingerprint;
    book->docContent = page;
    book->m_info = std::move(info);
    return book;
}

QString FB2QuickBook::pagePath() const
{
    return BookPage::kFictionBookName;
}

std::optional<QByteArray> FB2QuickBook::getDataFromInternalFile(const QString& path)
{
    std::lock_guard lock(readLock());
    const QString name = withoutLeadingSlash(path);
    if (name.isEmpty())
        return std::nullopt;
    if (name == BookPage::kFictionBookName)
        return docContent.toUtf8();
    // An image is asked for by its bare id, without a folder, so it shares its names with the page
    // and the base class's files. Those are tried first and win over an image with an equal id.
    if (std::optional<QByteArray> own = XMLBasicBook::getDataFromInternalFile(name))
        return own;
    const QByteArray image = fb2BinaryForId(m_info ? m_info->fb2Handle() : nullptr, name);
    if (image.isNull())
        return std::nullopt;
    return image;
}

// ---- comics -----------------------------------------------------------------------------

CBZQuickBook::~CBZQuickBook() = default;

// A count of 3 gives three images whose sources end in 0, 1 and 2, the indexes
// getDataFromInternalFile reads back from the path; 0 gives an empty body. Lazy loading lets the
// view put off the requests for pages that are far from sight.
QString CBZQuickBook::comicPage(quint64 pageCount)
{
    QString body;
    for (quint64 i = 0; i < pageCount; ++i)
        body += QStringLiteral("<div class=\"comic_img\"><img loading=\"lazy\" src=\"%1%2\" /></div>")
                    .arg(BookPage::kComicImagePrefix)
                    .arg(i);
    return QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body id=\"comicbody\">%1</body></html>").arg(body);
}

// Leaves labels and targets empty, so a comic has no chapters to list.
std::shared_ptr<CBZQuickBook> CBZQuickBook::quickBookWithURL(const QUrl& url, const QString& fingerprint)
{
    std::unique_ptr<CBZFileInfo> info = CBZFileInfo::initWithFile(url.toLocalFile());
    if (!info)
        return nullptr;
    auto book = std::make_shared<CBZQuickBook>();
    book->m_fingerprint = fingerprint;
    book->docContent = comicPage(info->pageCount());
    book->m_info = std::move(info);
    return book;
}

QString CBZQuickBook::pagePath() const
{
    return BookPage::kComicIndexName;
}

std::optional<QByteArray> CBZQuickBook::getDataFromInternalFile(const QString& path)
{
    const QString name = withoutLeadingSlash(path);
    if (name == BookPage::kComicIndexName) {
        std::lock_guard lock(readLock());
        return docContent.toUtf8();
    }
    if (!name.startsWith(BookPage::kComicImagePrefix) || !m_info)
        return std::nullopt;
    const QStringView digits = QStringView(name).mid(BookPage::kComicImagePrefix.size());
    // Eighteen digits at most stay below the 64-bit limit of about 1.8e19, so the conversion
    // cannot overflow. Signs, blanks and suffixes are refused: "12" after the prefix is page 12,
    // while "-1" and "1.png" are not found.
    if (digits.isEmpty() || digits.size() > 18
        || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    const std::optional<QByteArray> data = m_info->pageDataAtIndex(digits.toULongLong());
    if (!data || data->isEmpty())
        return std::nullopt;
    return comicPageForWebView(*data);
}

} // namespace wf
