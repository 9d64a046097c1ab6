/*
 * Opens an EPUB, builds its merged page or reuses a cached one, and serves that page and the
 * archive's entries by name. readFromFile has to succeed first, since it sets the m_info that the
 * content, the outline and the lookups draw on. readFileContent then publishes the page and its
 * name under readLock, the lock getDataFromInternalFile holds while it answers. The outline
 * generator turns the book's contents links into anchors within that same page.
 */
#include "formats/epub/EPUBDocument.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "formats/BookFormats.h"
#include "formats/MergedBookPage.h"
#include "formats/epub/EPUBBookHTML.h"
#include "formats/epub/EPUBCover.h"
#include "platform/Paths.h"
#include "platform/StoredNames.h"

namespace wf {

namespace {

constexpr BookPreferenceKey kEpubXHTMLCheckKey = BookPreference::XHTMLCheck;
constexpr BookPreferenceKey kScaleModeKey = BookPreference::ScaleMode;

bool isPageName(const QString& ext)
{
    return ext == QLatin1String("html") || ext == QLatin1String("xhtml") || ext == QLatin1String("xml");
}

} // namespace

// ---- the contents ----------------------------------------------------------------

QString EPUBTOCGenerator::outlinePathForLink(const QString& bookName, const QString& link)
{
    // Only the "#" character goes, not what follows it: "/text/ch1.xhtml#s2" becomes
    // "text/ch1.xhtmls2" before the anchor name is made from it.
    QString target = link.startsWith(u'/') ? link.mid(1) : link;
    target.remove(u'#');
    // The page names a file's section after its path with the "/" taken
    // out, and the ids of the file with that name in front.
    return bookName + u'#' + BookPage::anchorNameForPath(target);
}

void EPUBTOCGenerator::doParsingForOutline(COutline& outline)
{
    // The generator does not keep the book alive by itself; this shared pointer does so for the
    // length of the walk, and being declared before the iterator it is released after it.
    const std::shared_ptr<EPUBFileInfo> info = _info.lock();
    if (!info || !info->epubHandle())
        return;
    wfepub::TIteratorHandle it = wfepub::epub_get_titerator(info->epubHandle(), wfepub::TocNavMap, 0);
    if (!it)
        it = wfepub::epub_get_titerator(info->epubHandle(), wfepub::TocGuide, 0);
    if (!it)
        return;
    // A colon counts only if nothing but scheme characters precede it: "mailto:x" matches, while
    // "ch1.xhtml#a:b" does not, because "#" ends the run.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]*:"));
    int depth = 0;
    while (wfepub::epub_tit_curr_valid(it.get())) {
        const int d = wfepub::epub_tit_get_curr_depth(it.get());
        // At most one of these two loops runs for an entry: going from depth 1 to 3 shifts in
        // twice, from 3 back to 1 shifts out twice, and an equal depth shifts nothing.
        for (int k = depth; k < d; ++k)
            outline.shiftIn();
        for (int k = d; k < depth; ++k)
            outline.shiftOut();
        depth = d;
        if (DocOutline* item = outline.insertNewItem()) {
            const QString label = wfepub::epub_tit_get_curr_label(it.get());
            if (!label.isNull())
                item->setLabel(label);
            const QString link = wfepub::epub_tit_get_curr_link(it.get());
            // A link out of the book has no place in the page.
            if (!link.isEmpty() && !scheme.match(link).hasMatch())
                outline.setItem(item, outlinePathForLink(info->bookhtml, link));
        }
        if (!wfepub::epub_tit_next(it.get()))
            break;
    }
    // Closes the levels the last entry left open, so that every shiftIn has its shiftOut.
    for (int k = 0; k < depth; ++k)
        outline.shiftOut();
}

// ---- the document ----------------------------------------------------------------

EPUBDocument::EPUBDocument(IBookDocumentServices* doc) : XMLBook(doc) {}

EPUBDocument::~EPUBDocument() = default;

const BookFormat& epubBookFormat()
{
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid.
    static const BookFormat format = [] {
        BookFormat f;
        f.typeName = QStringLiteral("EPUB");
        f.typeAliases = {QStringLiteral("org.idpf.epub-container")};
        f.docType = QStringLiteral("epub");
        f.extensions = {QStringLiteral("epub")};
        f.mimeTypes = {QStringLiteral("application/epub+zip")};
        f.kind = BookKind::Page;
        f.label = QStringLiteral("EPUB");
        f.colour = QColor(0x5a, 0x9a, 0x3c);
        f.supportsAnnotations = true;
        f.unreadableReason = BookFormats::drmReason();
        f.factory = [](IBookDocumentServices* doc, const QUrl& url, Error* error) -> std::shared_ptr<IRealDocument> {
            return EPUBDocument::openBook(doc, url, error);
        };
        f.coverThumbnail = epubCoverThumbnail;
        return f;
    }();
    return format;
}

QString EPUBDocument::docType() const
{
    return epubBookFormat().docType;
}

std::shared_ptr<EPUBDocument> EPUBDocument::openBook(IBookDocumentServices* doc, const QUrl& url, Error* error)
{
    auto book = std::make_shared<EPUBDocument>(doc);
    if (!book->finishOpening(url)) {
        // readFromFile leaves the cause in m_openRefusal; any failure other than encryption is
        // reported as a damaged book.
        setError(error, NSCocoaErrorDomain, 22,
                 book->m_openRefusal == wfepub::OpenRefusal::Encrypted ? BookFormats::drmReason()
                                                                       : BookFormats::damagedEPUBReason());
        return nullptr;
    }
    return book;
}

bool EPUBDocument::readFromFile(const QString& path)
{
    std::unique_ptr<EPUBFileInfo> info = EPUBFileInfo::initWithFile(path, &m_openRefusal);
    if (!info)
        return false;
    // The cover details are filled in while the info is still local, so m_info is set only once
    // they are there, and a failed open leaves it untouched.
    epubLoadCoverInfo(*info);
    m_info = std::move(info);
    return true;
}

bool EPUBDocument::readFileContent(const QString& path)
{
    if (!m_info)
        return false;
    // Also before a cached page: the page is as large as the book.
    m_contentFailureReason = epubSizeRefusal(m_info->epubHandle(), epubSizeBounds());
    // A null reason means the size is accepted, so the test is for null, not for empty text.
    if (!m_contentFailureReason.isNull())
        return false;
    if (!path.isEmpty() && !bookCache().isEmpty()) {
        // The cached page was built by an earlier run; its file is named
        // after the page it holds.
        QString ext = QFileInfo(path).suffix().toLower();
        // A suffix outside the three page names, "htm" included, is taken as "html". The suffix is
        // lowercased above because isPageName compares exactly.
        if (!isPageName(ext))
            ext = QStringLiteral("html");
        m_info->bookhtml = BookPage::epubBookName(ext);
        std::lock_guard lock(readLock());
        // Only the name is set here; docContentUtf8 stays unfilled, as the lookup answers this
        // name from _bookCache.
        m_bookName = m_info->bookhtml;
        return true;
    }

    qsizetype chars = 0;
    const QByteArray page = epubCreateBookHTML(*m_info, true, &chars);
    if (page.isNull())
        return false;
    {
        // Page, length, styles and name change under one lock, so a reader holding it cannot match
        // the new name to old content.
        std::lock_guard lock(readLock());
        docContentUtf8 = page;
        docContentChars = chars;
        _cssCache = m_info->cssCache;
        m_bookName = m_info->bookhtml;
    }
    // Has to follow epubCreateBookHTML, which fills in both bookhtml and bViewport.
    if (m_info->bookhtml.endsWith(QLatin1String(".xhtml")))
        setPreference(QStringLiteral("over"), kEpubXHTMLCheckKey);
    if (m_info->bViewport) {
        _textMultiplier = 1.0f;
        _noScale = true;
        setPreference(QStringLiteral("noscale"), kScaleModeKey);
    }
    return true;
}

QString EPUBDocument::getBookPath() const
{
    return m_info ? m_info->bookhtml : QString();
}

QString EPUBDocument::getHomePagePath() const
{
    return getBookPath() + BookPage::kHomeAnchor;
}

QVariant EPUBDocument::documentHandle() const
{
    // The variant carries a bare pointer and owns nothing, so it must not be used after m_info has
    // gone; without a book it holds null.
    return QVariant::fromValue(const_cast<void*>(static_cast<const void*>(m_info ? m_info->epubHandle() : nullptr)));
}

std::shared_ptr<ZOduTOCGenerator> EPUBDocument::getTOCGenerator()
{
    return std::make_shared<EPUBTOCGenerator>(m_info);
}

std::optional<QByteArray> EPUBDocument::stockCoverData()
{
    QFile file(Paths::resourcePath(QStringLiteral("images/epub-cover.png")));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

std::optional<QByteArray> EPUBDocument::getDataFromInternalFile(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    std::lock_guard lock(readLock());
    const QString name = path.startsWith(u'/') ? path.mid(1) : path;
    // The page's own name is checked before the archive, so an entry of the same name cannot take
    // its place. A cached page wins over a built one.
    if (!m_bookName.isEmpty() && name == m_bookName) {
        if (!_bookCache.isEmpty())
            return _bookCache;
        if (docContentUtf8.isNull())
            return std::nullopt;
        return docContentUtf8;
    }
    if (name == kStockCoverName)
        return stockCoverData();
    if (name.startsWith(QLatin1String("_wf_")))
        return XMLBook::getDataFromInternalFile(name);
    if (!m_info)
        return std::nullopt;
    QByteArray data = wfepub::epub_get_data(m_info->epubHandle(), name);
    // An entry of zero length is answered like one that is absent.
    if (data.isEmpty())
        return std::nullopt;
    return data;
}

} // namespace wf
