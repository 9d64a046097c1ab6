#include "formats/mobi/MOBIDocument.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <libxml/HTMLparser.h>
#include <libxml/xmlreader.h>

#include "formats/BookFormats.h"
#include "formats/BookPageCache.h"
#include "formats/MergedBookPage.h"
#include "formats/UnreadableBook.h"
#include "formats/mobi/MOBICover.h"
#include "formats/mobi/MobiBookHTML.h"
#include "platform/AppFolders.h"
#include "platform/AtomicFile.h"

namespace wf {

namespace {

const QString kBookName = QStringLiteral("mobibook.html");

struct MobiReaderFree {
    void operator()(xmlTextReader* reader) const { xmlFreeTextReader(reader); }
};
struct MobiDocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

QString attribute(xmlTextReader* reader, const char* name)
{
    xmlChar* value = xmlTextReaderGetAttribute(reader, reinterpret_cast<const xmlChar*>(name));
    if (!value)
        return QString();
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

// Where the walk through a contents HTML stands.
struct TocState {
    QString text;     // accumulated text of the entry being read
    QString target;   // its link target; null without a link
    bool inA = false;
    bool inP = false;
    bool inBlockquote = false;
    bool inB = false;
    bool aligned = false;  // a paragraph centred or set right
    int level = 0;
    int headingBonus = 0;
    int baseLevel = 0;
    bool firstTextSeen = false;
    int previousLevel = 0;
    int shifted = 0;  // levels entered in the outline and not yet left
};

void startElement(TocState& s, xmlTextReader* reader, const QString& name)
{
    if (name == QLatin1String("p")) {
        s.inP = true;
        const QString align = attribute(reader, "align").toLower();
        s.aligned = align == QLatin1String("center") || align == QLatin1String("right");
    } else if (name == QLatin1String("blockquote")) {
        s.inP = true;
        s.inBlockquote = true;
    } else if (name == QLatin1String("b")) {
        s.inB = true;
    } else if (name == QLatin1String("a")) {
        s.target = attribute(reader, "href");
        s.inA = true;
        s.level = xmlTextReaderDepth(reader) + (s.inBlockquote ? 1 : 0) - (s.inB ? 1 : 0);
    }
}

void endElement(TocState& s, const QString& name)
{
    if (name == QLatin1String("p")) {
        s.aligned = false;
        s.inP = false;
    } else if (name == QLatin1String("blockquote")) {
        s.inP = false;
        s.inBlockquote = false;
    } else if (name == QLatin1String("a")) {
        s.inA = false;
    } else if (name == QLatin1String("b")) {
        s.inB = false;
    }
}

void addText(TocState& s, const QString& value)
{
    const bool starts = s.text.isEmpty();
    s.text += value;
    if (!starts)
        return;
    if (!s.firstTextSeen) {
        const QString first = value.trimmed();
        if (first.compare(QLatin1String("Contents"), Qt::CaseInsensitive) == 0
            || first.compare(QLatin1String("Table of Contents"), Qt::CaseInsensitive) == 0) {
            s.headingBonus = 1;
            s.level = 1;
            s.baseLevel = 1;
        } else {
            s.baseLevel = s.level;
        }
        s.firstTextSeen = true;
    } else if (s.aligned) {
        s.level = s.headingBonus + s.baseLevel;
    }
}

// After each node: an entry whose text is complete goes into the outline.
void flushEntry(TocState& s, COutline& outline)
{
    if (s.text.isEmpty() || s.inA)
        return;
    if (s.inP && s.target.isNull())
        return;  // unlinked text of a paragraph joins the link that follows
    // Deeper: enter the last entry; shallower: leave as many levels, never
    // more than were entered.
    for (int k = s.previousLevel; k < s.level; ++k) {
        outline.shiftIn();
        ++s.shifted;
    }
    for (int k = s.level; k < s.previousLevel && s.shifted > 0; ++k) {
        outline.shiftOut();
        --s.shifted;
    }
    const QString label = s.text.simplified();
    if (!s.target.isNull()) {
        if (DocOutline* item = outline.insertNewItem()) {
            item->setLabel(label);
            // Contents cached before their links to a left-out cover page
            // were made the cover's lead there as well.
            const QString target = mobiIsLeftOutCoverLink(s.target) ? BookPage::kHomeAnchor : s.target;
            outline.setItem(item, target.startsWith(u'#') ? kBookName + target : target);
        }
    } else if (!label.isEmpty()) {
        if (DocOutline* item = outline.insertNewItem())
            item->setLabel(label);
    }
    s.text.clear();
    s.target = QString();
    s.previousLevel = s.level;
}

} // namespace

// ---- the contents ----------------------------------------------------------------

void mobiParseTOCHTML(const QString& html, COutline& outline)
{
    if (html.isNull())
        return;
    const QByteArray data = QStringLiteral("<html><body>%1</body></html>").arg(html).toUtf8();
    // Contents HTML is HTML: unclosed <br> and <img>, named entities. The
    // HTML parser makes a tree of what XML would refuse, and the walk goes
    // through that tree node by node. Nothing is fetched.
    std::unique_ptr<xmlDoc, MobiDocFree> doc(htmlReadMemory(
        data.constData(), int(data.size()), "toc", "UTF-8",
        HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING));
    std::unique_ptr<xmlTextReader, MobiReaderFree> reader(doc ? xmlReaderWalker(doc.get()) : nullptr);
    if (!reader) {
        qWarning("failed to parse toc section!");
        return;
    }
    TocState state;
    int status;
    while ((status = xmlTextReaderRead(reader.get())) == 1) {
        const int type = xmlTextReaderNodeType(reader.get());
        const xmlChar* rawName = xmlTextReaderConstName(reader.get());
        const QString name = rawName ? QString::fromUtf8(reinterpret_cast<const char*>(rawName)).toLower()
                                     : QStringLiteral("--");
        if (type == XML_READER_TYPE_ELEMENT) {
            startElement(state, reader.get(), name);
            if (xmlTextReaderIsEmptyElement(reader.get()))
                endElement(state, name);
        } else if (type == XML_READER_TYPE_END_ELEMENT) {
            endElement(state, name);
        } else if (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA) {
            const xmlChar* value = xmlTextReaderConstValue(reader.get());
            const QString text = value ? QString::fromUtf8(reinterpret_cast<const char*>(value)) : QString();
            // White space between tags starts no entry.
            if (!state.text.isEmpty() || !text.trimmed().isEmpty())
                addText(state, text);
        }
        flushEntry(state, outline);
    }
    if (status < 0)
        qWarning("failed to parse toc section!");
    while (state.shifted-- > 0)
        outline.shiftOut();
}

void mobiBuildTOCOutline(const QString& html, QStringList& labels)
{
    std::unique_ptr<COutline> outline = COutline::initForToc();
    mobiParseTOCHTML(html, *outline);
    DocOutline* root = outline->getRootOutline().get();
    if (!root)
        return;
    if (root->numberOfChildren() == 2 && root->childAtIndex(0)->numberOfChildren() == 0
        && root->childAtIndex(1)->label().compare(QLatin1String("table of contents"), Qt::CaseInsensitive) == 0) {
        root = root->childAtIndex(1);
    } else {
        while (root->numberOfChildren() == 1)
            root = root->childAtIndex(0);
    }
    for (qsizetype k = 0; k < root->numberOfChildren(); ++k)
        labels << root->childAtIndex(k)->label();
}

void MOBITOCGenerator::doParsingForOutline(COutline& outline)
{
    const std::shared_ptr<MOBIFileInfo> info = _info.lock();
    if (!info)
        return;
    mobiParseTOCHTML(info->tocData, outline);
    info->tocData = QString();
}

// ---- the document ----------------------------------------------------------------

MOBIDocument::MOBIDocument(IBookDocumentServices* doc) : XMLBook(doc) {}

MOBIDocument::~MOBIDocument() = default;

const BookFormat& mobiBookFormat()
{
    static const BookFormat format = [] {
        BookFormat f;
        f.typeName = QStringLiteral("MOBI");
        f.docType = QStringLiteral("mobi");
        f.extensions = {QStringLiteral("mobi"), QStringLiteral("azw"), QStringLiteral("azw3"), QStringLiteral("prc")};
        f.mimeTypes = {QStringLiteral("application/x-mobipocket-ebook"), QStringLiteral("application/vnd.amazon.ebook"),
                       QStringLiteral("application/vnd.amazon.mobi8-ebook")};
        f.kind = BookKind::Page;
        f.label = QStringLiteral("MOBI");
        f.colour = QColor(0xd4, 0x8a, 0x1f);
        f.supportsAnnotations = true;
        f.unreadableReason = BookFormats::cannotReadContentReason();
        f.factory = [](IBookDocumentServices* doc, const QUrl& url, Error* error) -> std::shared_ptr<IRealDocument> {
            std::shared_ptr<MOBIDocument> book = MOBIDocument::openBook(doc, url, nullptr);
            // A file our reader refuses (damaged, cut, an encoding or
            // compression it does not know) is a book whose content can't
            // be read.
            if (!book)
                setError(error, NSCocoaErrorDomain, 22, BookFormats::cannotReadContentReason());
            return book;
        };
        f.coverThumbnail = mobiCoverThumbnail;
        return f;
    }();
    return format;
}

QString MOBIDocument::docType() const
{
    return mobiBookFormat().docType;
}

std::shared_ptr<MOBIDocument> MOBIDocument::openBook(IBookDocumentServices* doc, const QUrl& url, Error* error)
{
    auto book = XMLBook::open<MOBIDocument>(doc, url);
    if (!book)
        setError(error, NSCocoaErrorDomain, 256, QString());
    return book;
}

bool MOBIDocument::readFromFile(const QString& path)
{
    std::unique_ptr<MOBIFileInfo> info = MOBIFileInfo::initWithFile(path);
    if (!info)
        return false;
    m_info = std::move(info);
    // The book's own metadata (title, author...) reaches the library by
    // other ways; the document takes none of it.
    return true;
}

QString MOBIDocument::contentsCachePath(const QString& fingerprint)
{
    if (fingerprint.isEmpty())
        return QString();
    return QDir(AppFolders::applicationCacheFolder()).filePath(fingerprint + QStringLiteral(".toc"));
}

bool MOBIDocument::readFileContent(const QString& path)
{
    if (!m_info)
        return false;
    // Everything served is UTF-8: the page is built as text, whatever the
    // book's own encoding, and the index reads it back the same way.
    setCurrentEncoding(QStringLiteral("UTF-8"));
    const QString tocPath = contentsCachePath(fingerPrint());

    if (!_bookCache.isEmpty()) {
        // The page was cut at the book's own text size: it opens at it again.
        if (const std::optional<float> multiplier = BookPageCache::textMultiplierOf(_bookCache);
            multiplier && !_noScale)
            _textMultiplier = *multiplier;
        QFile cached(tocPath);
        m_info->tocData = !tocPath.isEmpty() && cached.open(QIODevice::ReadOnly)
                              ? QString::fromUtf8(cached.readAll())
                              : QString();
        return true;
    }

    m_info->fingerprint = fingerPrint();
    const QString page = mobiCreateBookHTML(*m_info, true);
    if (page.isNull())
        return false;
    {
        std::lock_guard lock(readLock());
        docContent = page;
        setCssCache(m_info->cssCache);
    }
    if (m_info->multiplier > 0 && !_noScale)
        _textMultiplier = m_info->multiplier;

    // The contents of a book whose page comes from the page cache next
    // time. A book without contents leaves no file behind.
    if (!tocPath.isEmpty() && !m_info->tocData.isEmpty() && !QFile::exists(tocPath)) {
        if (!writeFileAtomically(tocPath, m_info->tocData.toUtf8()))
            qWarning("MOBI: cannot write the contents cache %s", qPrintable(tocPath));
    }
    return true;
}

QVariant MOBIDocument::documentHandle() const
{
    return QVariant::fromValue(static_cast<void*>(m_info ? m_info->mobiHandle() : nullptr));
}

std::optional<QByteArray> MOBIDocument::getDataFromInternalFile(const QString& path)
{
    if (path.isNull())
        return std::nullopt;
    const QString name = path.startsWith(u'/') ? path.mid(1) : path;
    if (name == kBookName) {
        if (!_bookCache.isEmpty())
            return _bookCache;
        if (docContent.isNull())
            return std::nullopt;
        return docContent.toUtf8();
    }
    if (name.startsWith(QLatin1String("img/"))) {
        if (!m_info)
            return std::nullopt;
        QByteArray image = mobiImageDataForPath(name, *m_info);
        if (image.isNull())
            return std::nullopt;
        return image;
    }
    return XMLBook::getDataFromInternalFile(name);
}

std::shared_ptr<ZOduTOCGenerator> MOBIDocument::getTOCGenerator()
{
    return std::make_shared<MOBITOCGenerator>(m_info);
}

IRealDocument::ReadingNotice MOBIDocument::readingNotice() const
{
    if (!m_info || !mobiFileCutShort(m_info->mobiHandle()))
        return {};
    const QString name = QFileInfo(documentURL().toLocalFile()).fileName();
    return {QCoreApplication::translate("MOBIDocument", "Only a part of “%1” could be read.").arg(name),
            cutShortBookFileDetail() + u' '
                + QCoreApplication::translate("MOBIDocument", "What could be read is shown; it ends where the "
                                                              "file does.")};
}

} // namespace wf
