/*
 * Opens a PDF through Poppler and serves the reader its pages, labels, text, links and finds.
 * openFile builds the document from a finished PDFBookOpening; openBook adds the password
 * dialogue, the book's services and the search worker. Page text and links are read on demand into
 * one small cache shared by the find, selection and link methods. The direct find walks that
 * cached text, while the index search is passed on to the worker. close() cuts the ties to the
 * services and the worker, after which those calls answer empty values and the pages can still be
 * read.
 */
#include "pdf/CPDFDocument.h"

#include "formats/DocOutline.h"
#include "foundation/NSString_ZOdu.h"
#include "pdf/CPDFAnnotationsGenerator.h"
#include "pdf/PDFBookFormat.h"
#include "pdf/PDFBookOpening.h"
#include "formats/search/SearchWorker.h"
#include "formats/search/WorkerDataSource.h"
#include "pdf/PDFPageTexts.h"
#include "pdf/PopplerSupport.h"
#include "platform/PasswordPrompt.h"
#include "platform/PdfOutlineWalk.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <poppler-qt6.h>

#include <algorithm>

namespace wf {

namespace {

// One factory for the whole process, empty until it is set. A static inside a function is built on
// first use, so it does not depend on the start-up order of other files.
CPDFDocument::SearchWorkerFactory& searchWorkerFactory()
{
    static CPDFDocument::SearchWorkerFactory factory;
    return factory;
}

QString cannotReadReason()
{
    return QCoreApplication::translate("WrenfieldDoc", "Can't read from book content.");
}

// The integer a label starts with, read as number fields read text:
// leading blanks skipped, an optional sign, the digits that follow; 0 when
// there are none.
qint64 leadingInteger(const QString& text)
{
    // "12a" gives 12, "-3" gives -3 and "iv" gives 0.
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    qint64 value = 0;
    // isDigit also accepts digits of other scripts; the limit to ASCII keeps the subtraction of
    // '0' right.
    for (; i < text.size() && text.at(i).isDigit() && text.at(i).unicode() < 128; ++i) {
        // Stops before value * 10 + 9 could overflow and answers the end of the range instead,
        // which callers then treat as a number past the last page.
        if (value > (std::numeric_limits<qint64>::max() - 9) / 10)
            return negative ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
        value = value * 10 + (text.at(i).unicode() - '0');
    }
    return negative ? -value : value;
}

// Bounds the memory and time one page's link list can take.
constexpr int kMaxLinksPerPage = 10000;

} // namespace

// ---- opening -------------------------------------------------------------------------------------

CPDFDocument::CPDFDocument(PDFBookOpening opened, const QString& path, const QByteArray& password)
    : m_poppler(std::move(opened.poppler)), m_path(path), m_url(QUrl::fromLocalFile(path)), m_password(password),
      m_outlineRoot(std::move(opened.outlineRoot)), m_outlineCut(opened.outlineCut),
      m_labelsDict(std::move(opened.labelsDict)), m_page1Index(opened.page1Index)
{
    // The page list was not among the members moved out of the opening above, so it can still be
    // read here. A page's place in m_pages is its index, and each page keeps a pointer back to
    // this document.
    m_pages.reserve(opened.pages.size());
    for (size_t i = 0; i < opened.pages.size(); ++i)
        m_pages.push_back(std::make_unique<CPDFPage>(this, qint64(i), opened.pages[i].geometry, opened.pages[i].label));
}

CPDFDocument::~CPDFDocument()
{
    close();
}

// Takes effect for books opened afterwards; a worker already made is not replaced.
void CPDFDocument::setSearchWorkerFactory(SearchWorkerFactory factory)
{
    searchWorkerFactory() = std::move(factory);
}

// Has to run before openBook, since linkSearchWorker asks for the factory once, at opening. The
// text opener receives only a path and a password, so a worker reads page texts without being
// handed the reader's document.
void CPDFDocument::registerSearchWorkers()
{
    WorkerDataSource::setPageTextOpener(
        [](const QString& path, const QByteArray& password) -> std::unique_ptr<IPageTextDocument> {
            return PDFPageTexts::open(path, password);
        });
    setSearchWorkerFactory([](std::shared_ptr<ISearchWorkerDataSource> source,
                              IBookDocumentServices* doc) -> std::shared_ptr<ISearchWorker> {
        std::shared_ptr<SearchWorker> worker = SearchWorker::create();
        // The worker may outlive the book (a build still winding down): it
        // keeps the source, which holds nothing of the reader.
        worker->setOwnedDataSource(std::move(source));
        if (doc) {
            worker->setSearchDelegate(doc->searchDelegate());
            worker->setBookId(doc->articleId());
        }
        return worker;
    });
}

// Opens the file without book services or a search worker. Null means it could not be opened;
// needsPassword tells the caller whether a password could change that.
std::shared_ptr<CPDFDocument> CPDFDocument::openFile(const QString& path, const QByteArray& password,
                                                     bool* needsPassword)
{
    PDFBookOpening opened = PDFBookOpening::open(path, password, needsPassword);
    if (!opened.poppler)
        return nullptr;
    return std::shared_ptr<CPDFDocument>(new CPDFDocument(std::move(opened), path, password));
}

// Tries without a password first, so the prompt appears only for files that ask for one. The path
// comes from the local file part of the URL.
std::shared_ptr<CPDFDocument> CPDFDocument::openBook(IBookDocumentServices* doc, const QUrl& url, Error* error)
{
    const QString path = url.toLocalFile();
    bool needsPassword = false;
    std::shared_ptr<CPDFDocument> pdf = openFile(path, QByteArray(), &needsPassword);
    // Ends when the file opens, when it fails for a reason other than the password, or when the
    // prompt is cancelled. The attempt number chooses the text: the first asks for the password,
    // later ones say it was not right.
    for (int attempt = 1; !pdf && needsPassword; ++attempt) {
        PasswordRequest request;
        request.attempt = attempt;
        request.message = QCoreApplication::translate("CPDFDocument", "“%1” is protected by a password.")
                              .arg(QFileInfo(path).fileName());
        request.informativeText =
            attempt == 1 ? QCoreApplication::translate("CPDFDocument", "Enter the password to open it.")
                         : QCoreApplication::translate("CPDFDocument", "The password is not right. Try again.");
        const std::optional<QString> typed = PasswordPrompt::ask(request);
        if (!typed)
            break;
        // The newest encryption takes UTF-8, the older ones Latin-1 bytes.
        pdf = openFile(path, typed->toUtf8(), &needsPassword);
        // For plain ASCII the two encodings give the same bytes, so a second try would only repeat
        // the first. "é" is two bytes in UTF-8 and one in Latin-1, so there the second try
        // matters.
        if (!pdf && needsPassword && typed->toLatin1() != typed->toUtf8())
            pdf = openFile(path, typed->toLatin1(), &needsPassword);
    }
    if (!pdf) {
        setError(error, NSCocoaErrorDomain, 22, cannotReadReason());
        // Nothing wrong with a file whose password was not given.
        if (error && needsPassword)
            error->detail = QCoreApplication::translate("CPDFDocument", "The document is protected by a password, "
                                                                        "and it was not given.");
        return nullptr;
    }
    // The services are tied in only once the file is open. The worker comes last, as it is set up
    // from the path and password the document already holds.
    pdf->m_doc = doc;
    pdf->m_url = url;
    pdf->linkSearchWorker(doc);
    return pdf;
}

// An empty notice means the contents list was read in full.
IRealDocument::ReadingNotice CPDFDocument::readingNotice() const
{
    if (!m_outlineCut)
        return {};
    // %L1 and %L2 write the limits in the manner of the user's locale, with its digit grouping.
    return {QCoreApplication::translate("CPDFDocument", "The contents of “%1” are listed in part.")
                .arg(QFileInfo(m_path).fileName()),
            QCoreApplication::translate("CPDFDocument",
                                        "Its contents list goes beyond what Wrenfield reads of one (%L1 entries, "
                                        "%L2 levels deep), as a damaged or hostile file's may: the entries read "
                                        "first are listed. Every page of the book is there.")
                .arg(PdfOutlineWalk::kMostEntries)
                .arg(PdfOutlineWalk::kMostLevels)};
}

void CPDFDocument::linkSearchWorker(IBookDocumentServices* doc)
{
    if (!doc)
        return;
    // The source is filled in completely before the factory sees it, because a worker may start
    // from it at once. The index name comes from the book's fingerprint, not its path, so a moved
    // file keeps its index name. With no factory set the book opens all the same, without index
    // search.
    m_workerSource = std::make_shared<WorkerDataSource>(QUrl::fromLocalFile(m_path));
    m_workerSource->setIndexName(WorkerDataSource::indexNameForFingerprint(doc->fingerPrint()));
    m_workerSource->setBookId(doc->articleId());
    // An encrypted book is indexed with the password it was opened with.
    m_workerSource->setPassword(m_password);
    if (searchWorkerFactory())
        m_searchWorker = searchWorkerFactory()(m_workerSource, doc);
}

// Can be called again, as the destructor does: the first call clears both pointers, so a second
// one neither notifies nor stops a worker.
void CPDFDocument::close()
{
    // Asked before m_doc is cleared, since the notice goes out through it.
    if (m_doc && m_workerSource && m_workerSource->indexingOver())
        m_doc->notifyIndexingOver(true);
    m_doc = nullptr;
    if (m_searchWorker) {
        // Moved to a local first, so that the member is already empty while the worker is told to
        // quit and the worker stays alive until that call is over.
        std::shared_ptr<ISearchWorker> worker = std::move(m_searchWorker);
        worker->shouldQuit();
    }
}

// ---- pages and labels -------------------------------------------------------------------------------

CPDFPage* CPDFDocument::page(qint64 index) const
{
    if (index < 0 || index >= qint64(m_pages.size()))
        return nullptr;
    return m_pages[index].get();
}

IAnnotationPage* CPDFDocument::annotationPage(qint64 index) const
{
    return page(index);
}

QString CPDFDocument::pageLabelAtIndex(qint64 index) const
{
    const CPDFPage* p = page(index);
    return p ? p->label() : QString();
}

// Looks for the label itself first, ignoring case, then reads a leading number counted from the
// page labelled "1". With that page at index 10, "5" gives 5 + 10 - 1 = 14. Unknown labels give 0,
// which is also the first page's index, so the answer alone does not tell the two apart.
qint64 CPDFDocument::indexForPageLabel(const QString& label) const
{
    const auto found = m_labelsDict.constFind(label.toLower());
    if (found != m_labelsDict.constEnd())
        return found.value();
    const qint64 n = leadingInteger(label);
    if (n < 1)
        return 0;
    // Checked before the sum below, so that a number cut to the top of the range cannot overflow
    // it.
    if (n > qint64(m_pages.size()))
        return 0;
    const qint64 index = n + m_page1Index - 1;
    return index < qint64(m_pages.size()) ? index : 0;
}

// Differs from indexForPageLabel in one case: a number past the end leads to the last page, not
// the first. With 100 pages and the page labelled "1" at index 10, "90" is index 99 by the plain
// rule, and "91" or more goes to 99 as well.
qint64 CPDFDocument::indexForTypedPage(const QString& label) const
{
    const qint64 index = indexForPageLabel(label);
    const qint64 count = qint64(m_pages.size());
    // An index of 0 is final when the label really is in the dictionary; otherwise it only means
    // that nothing was found.
    if (index != 0 || count == 0 || m_labelsDict.contains(label.toLower()))
        return index;
    const qint64 n = leadingInteger(label);
    // Written as a subtraction from the count, since adding to a number at the top of the range
    // would overflow.
    return n >= 1 && n > count - m_page1Index ? count - 1 : index;
}

// The strict lookup: -1 when nothing matches, and the whole text has to be a number, so "12a" is
// refused where indexForPageLabel would read 12. Where several pages share a label, the first one
// wins.
qint64 CPDFDocument::findPageLabel(const QString& label) const
{
    const QString wanted = label.trimmed().toLower();
    if (wanted.isEmpty())
        return -1;
    for (qint64 i = 0; i < qint64(m_pages.size()); ++i)
        if (m_pages[i]->label().toLower() == wanted)
            return i;
    // A number counted from the page labelled "1" (or from the first page).
    bool number = false;
    const qint64 n = wanted.toLongLong(&number);
    if (!number || n < 1)
        return -1;
    const qint64 index = n + m_page1Index - 1;
    return index < qint64(m_pages.size()) ? index : -1;
}

// ---- text, links, find ----------------------------------------------------------------------------------

CPDFDocument::CachedPage& CPDFDocument::cachedPage(qint64 index) const
{
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
        if (it->first == index) {
            // splice relinks the entry without copying it, so moving a page to the front costs
            // nothing for long texts.
            m_cache.splice(m_cache.begin(), m_cache, it);
            return m_cache.front().second;
        }
    }
    CachedPage made;
    // An index outside the book, or a page Poppler cannot give, is cached with empty text, so it
    // is not tried again while the entry lasts.
    if (index >= 0 && index < qint64(m_pages.size())) {
        if (std::unique_ptr<Poppler::Page> p = m_poppler->page(int(index)))
            made.text = PDFTextPage::fromPopplerPage(*p);
    }
    m_cache.emplace_front(index, std::move(made));
    while (m_cache.size() > size_t(kTextPageCacheSize))
        m_cache.pop_back();
    return m_cache.front().second;
}

// Borrowed from the cache; the limits of cachedPage on keeping the reference apply here too.
const PDFTextPage& CPDFDocument::textPage(qint64 index) const
{
    return cachedPage(index).text;
}

QList<PDFLink> CPDFDocument::links(qint64 index) const
{
    CachedPage& cached = cachedPage(index);
    if (cached.linksRead)
        return cached.links;
    // Set before reading, so a page that fails to load answers an empty list from then on and is
    // not loaded again at each call. When the cache drops the entry, the links are read anew.
    cached.linksRead = true;
    const CPDFPage* owner = page(index);
    std::unique_ptr<Poppler::Page> p = owner ? m_poppler->page(int(index)) : nullptr;
    if (!p)
        return cached.links;
    const QSizeF size = owner->geometry().displaySize(0);
    for (const std::unique_ptr<Poppler::Link>& link : p->links()) {
        if (cached.links.size() >= kMaxLinksPerPage)
            break;
        // Poppler gives link areas as fractions of the page, sometimes with a negative height;
        // normalized() swaps the edges so that width and height are positive. The lines below
        // scale them: x 0.25 on a page 600 wide becomes 150.
        const QRectF area = link->linkArea().normalized();
        PDFLink made;
        made.rect = QRectF(area.x() * size.width(), area.y() * size.height(), area.width() * size.width(),
                           area.height() * size.height());
        switch (link->linkType()) {
        case Poppler::Link::Goto: {
            auto* go = static_cast<Poppler::LinkGoto*>(link.get());
            if (go->isExternal())
                break;  // another file: nothing
            const Poppler::LinkDestination dest = go->destination();
            // Poppler counts destination pages from 1, this class from 0. A target outside the
            // book leaves the link without a page to go to.
            const qint64 target = dest.pageNumber() - 1;
            if (target < 0 || target >= qint64(m_pages.size()))
                break;
            made.kind = PDFLink::GoToPage;
            made.page = target;
            // A fraction of the page height from 0 to 1; -1 says that the destination names no
            // vertical place.
            made.top = dest.isChangeTop() ? std::clamp(dest.top(), 0.0, 1.0) : -1.0;
            break;
        }
        case Poppler::Link::Browse: {
            // Strict parsing makes a malformed address invalid instead of repairing it, and the
            // link is then not marked as a URI.
            made.url = QUrl(static_cast<Poppler::LinkBrowse*>(link.get())->url().trimmed(), QUrl::StrictMode);
            if (made.url.isValid())
                made.kind = PDFLink::URI;
            break;
        }
        case Poppler::Link::Action:
            switch (static_cast<Poppler::LinkAction*>(link.get())->actionType()) {
            case Poppler::LinkAction::PageFirst:
                made.action = PDFLink::FirstPage;
                break;
            case Poppler::LinkAction::PagePrev:
                made.action = PDFLink::PreviousPage;
                break;
            case Poppler::LinkAction::PageNext:
                made.action = PDFLink::NextPage;
                break;
            case Poppler::LinkAction::PageLast:
                made.action = PDFLink::LastPage;
                break;
            case Poppler::LinkAction::HistoryBack:
                made.action = PDFLink::HistoryBack;
                break;
            case Poppler::LinkAction::HistoryForward:
                made.action = PDFLink::HistoryForward;
                break;
            default:
                break;
            }
            if (made.action != PDFLink::NoAction)
                made.kind = PDFLink::Named;
            break;
        default:
            // Programs, scripts, sounds, films, forms: a PDF book runs nothing.
            break;
        }
        // Reached from each branch, also those that set no kind, so a link that leads nowhere
        // still has its rectangle in the list.
        cached.links.append(made);
    }
    return cached.links;
}

std::shared_ptr<CPDFSelection> CPDFDocument::selectionForRange(qint64 pageIndex, PDFTextRange range) const
{
    // Callers get null instead of a selection without text, so a range need not be checked
    // beforehand.
    if (!page(pageIndex) || range.isEmpty())
        return nullptr;
    return std::make_shared<CPDFSelection>(const_cast<CPDFDocument*>(this), pageIndex, range);
}

// Searches page by page from a starting place to the end of the page range, without wrapping
// round. Each page's text is searched alone, so a match does not run across two pages. Null means
// nothing was found, the text was blank or the range was empty.
std::shared_ptr<CPDFSelection> CPDFDocument::findSelection(const QString& string, const CPDFSelection* from,
                                                        int options, qint64 firstPage, qint64 lastPage) const
{
    const qint64 count = qint64(m_pages.size());
    if (count == 0 || string.trimmed().isEmpty())
        return nullptr;
    const bool backwards = options & BackwardsSearch;
    const bool caseInsensitive = options & CaseInsensitiveSearch;
    // Negative limits mean the book's ends, and limits past the last page are drawn back to it: -1
    // and -1 in a book of 200 pages search 0 to 199.
    const qint64 first = firstPage < 0 ? 0 : std::min(firstPage, count - 1);
    const qint64 last = lastPage < 0 ? count - 1 : std::min(lastPage, count - 1);
    if (first > last)
        return nullptr;

    qint64 pageIndex;
    qsizetype position;
    // A selection of this book, also an empty one (an anchor), is where the
    // find starts; anything else starts it at the book's start or end.
    if (from && from->document() == this && !from->pieces().isEmpty()) {
        // Starting at the near edge of the selection keeps a repeated find from hitting the same
        // match: for a selection at 10 of length 5, forwards goes on from 15 and backwards from
        // 10.
        if (backwards) {
            pageIndex = from->pageIdx();
            position = from->pieces().first().range.location;
        } else {
            pageIndex = from->lastPageIdx();
            position = from->pieces().last().range.end();
        }
    } else {
        pageIndex = backwards ? last : first;
        // -1 stands for the end of the page, whose length is known only once its text is read in
        // the loop.
        position = backwards ? -1 : 0;
    }
    // A start before the range has nothing behind it when going backwards; going forwards it moves
    // to the range's first page. The branch below mirrors this for a start after the range.
    if (pageIndex < first) {
        if (backwards)
            return nullptr;
        pageIndex = first;
        position = 0;
    } else if (pageIndex > last) {
        if (!backwards)
            return nullptr;
        pageIndex = last;
        position = -1;
    }
    for (;;) {
        const PDFTextPage& text = textPage(pageIndex);
        const qsizetype at = position < 0 ? text.length() : position;
        const PDFTextRange found = text.find(string, at, backwards, caseInsensitive);
        if (found.isValid())
            return selectionForRange(pageIndex, found);
        pageIndex += backwards ? -1 : 1;
        if (pageIndex < first || pageIndex > last)
            return nullptr;
        position = backwards ? -1 : 0;
    }
}

std::shared_ptr<ZOduSelection> CPDFDocument::findString(const QString& string,
                                                        const std::shared_ptr<ZOduSelection>& from, int options)
{
    // The cast gives null for no selection or one of another kind, and the find then starts at the
    // book's start or end.
    return findSelection(string, dynamic_cast<const CPDFSelection*>(from.get()), options);
}

QList<std::shared_ptr<CPDFSelection>> CPDFDocument::findAllOnPage(const QString& string, qint64 pageIndex) const
{
    QList<std::shared_ptr<CPDFSelection>> found;
    if (!page(pageIndex))
        return found;
    for (const PDFTextRange& r : textPage(pageIndex).findAll(string, true))
        found.append(selectionForRange(pageIndex, r));
    return found;
}

// ---- thumbnails and identifiers --------------------------------------------------------------------------

QImage CPDFDocument::thumbImageAtPage(const CPDFPage* p, qint64 index, double size) const
{
    // A page handed in takes precedence; the index is used only without one.
    if (!p)
        p = page(index);
    return p ? p->thumbnailWithSizeNoShadow(size) : QImage();
}

// Asks Poppler first and lowers the case of its two identifiers; the bytes passed in are scanned
// only when Poppler has none to give.
std::optional<QStringList> CPDFDocument::fileIDStrings(const QByteArray& fileData) const
{
    QByteArray permanent;
    QByteArray update;
    if (m_poppler && m_poppler->getPdfId(&permanent, &update))
        return QStringList{QString::fromLatin1(permanent).toLower(), QString::fromLatin1(update).toLower()};
    return scanTrailerFileID(fileData);
}

// Finds the two identifiers in the raw bytes by working back from the file's end: the last %%EOF,
// the nearest "trailer" before it, then the /ID array between the two. A missing step answers
// nullopt. Files that use a cross-reference stream have no "trailer" word and end there as well.
std::optional<QStringList> CPDFDocument::scanTrailerFileID(const QByteArray& data)
{
    if (data.isEmpty())
        return std::nullopt;
    const qsizetype eof = data.lastIndexOf("%%EOF");
    // The end mark has to lie in the last 1024 bytes, and the trailer at most 2048 bytes before
    // it, so stray matches deep inside the file are not taken.
    if (eof < 0 || eof < data.size() - 1024)
        return std::nullopt;
    const qsizetype trailer = data.lastIndexOf("trailer", eof);
    if (trailer < 0 || trailer < eof - 2048)
        return std::nullopt;
    const qsizetype id = data.indexOf("/ID", trailer);
    if (id < 0 || id >= eof)
        return std::nullopt;
    const qsizetype open = data.indexOf('[', id);
    if (open < 0 || open >= eof)
        return std::nullopt;
    const qsizetype close = data.indexOf(']', open);
    if (close < 0 || close >= eof)
        return std::nullopt;
    QStringList ids;
    qsizetype at = open;
    // For /ID [<AB12><CD34>] the first round takes AB12 and moves past its ">", the second takes
    // CD34. One string alone is not enough, and neither may reach beyond the closing bracket.
    for (int n = 0; n < 2; ++n) {
        const qsizetype lt = data.indexOf('<', at);
        if (lt < 0 || lt >= close)
            return std::nullopt;
        const qsizetype gt = data.indexOf('>', lt);
        if (gt < 0 || gt >= close)
            return std::nullopt;
        ids.append(QString::fromLatin1(data.mid(lt + 1, gt - lt - 1)));
        at = gt + 1;
    }
    return ids;
}

// In page order; the list shares the annotations with their pages, it does not copy them.
QList<std::shared_ptr<CPDFAnnotation>> CPDFDocument::notes() const
{
    QList<std::shared_ptr<CPDFAnnotation>> all;
    for (const auto& p : m_pages)
        all.append(p->myAnnotations());
    return all;
}

// ---- reader contract ------------------------------------------------------------------------------------

DocOutline* CPDFDocument::outlineItemForSelection(const ZOduSelection* selection) const
{
    if (!selection || !m_outlineRoot)
        return nullptr;
    return outlineItemForPageIndex(selection->pageIdx(), m_outlineRoot.get());
}

bool CPDFDocument::beginFindString(const QString& string, int options)
{
    // Without a worker, as after openFile alone or after close(), the search calls from here to
    // openSearchIndex answer false or do nothing.
    return m_searchWorker && m_searchWorker->beginFindString(string, options);
}

bool CPDFDocument::isFinding() const
{
    return m_searchWorker && m_searchWorker->isFinding();
}

bool CPDFDocument::shouldCancelFindString(const QString& string)
{
    return m_searchWorker && m_searchWorker->cancelFindString(string);
}

void CPDFDocument::repairSearchIndex()
{
    if (m_searchWorker)
        m_searchWorker->repairSearchIndex();
}

void CPDFDocument::prepareSearchIndex(const QVariant& indexing)
{
    if (m_searchWorker)
        m_searchWorker->prepareSearchIndex(indexing);
}

bool CPDFDocument::openSearchIndex()
{
    return m_searchWorker && m_searchWorker->openSearchIndex();
}

QString CPDFDocument::docType() const
{
    return pdfBookFormat().docType;
}

QString CPDFDocument::fingerPrint() const
{
    // Comes from the book's services, so it is empty before openBook has set them and after
    // close(); article() answers 0 then.
    return m_doc ? m_doc->fingerPrint() : QString();
}

qint64 CPDFDocument::article() const
{
    return m_doc ? m_doc->articleId() : 0;
}

// ---- the cover -------------------------------------------------------------------------------------------

QImage pdfCoverThumbnail(const QString& path, const QSize& maxSize)
{
    if (maxSize.width() <= 0 || maxSize.height() <= 0)
        return QImage();
    std::unique_ptr<Poppler::Document> doc = loadPopplerDocument(path);
    if (!doc || doc->isLocked() || doc->numPages() < 1)
        return QImage();
    setPopplerRenderHints(*doc, true);
    std::unique_ptr<Poppler::Page> first = doc->page(0);
    if (!first)
        return QImage();
    const QSizeF size = first->pageSizeF();
    if (size.isEmpty())
        return QImage();
    // The smaller ratio makes the page fit both ways and keeps its shape. A page of 595 by 842
    // points in 200 by 200 gets 200 / 842, about 0.2375, so the image is about 141 by 200. Smaller
    // pages are enlarged in the same way.
    const double scale = std::min(maxSize.width() / size.width(), maxSize.height() / size.height());
    // A point is 1/72 inch, so 72 dpi draws one pixel per point and the scale can be applied to
    // the resolution.
    return first->renderToImage(72.0 * scale, 72.0 * scale);
}

std::shared_ptr<ZOduTOCGenerator> CPDFDocument::getAnnotationGenerator()
{
    // A new generator for each call; it refers to this document without keeping it alive.
    return std::make_shared<CPDFAnnotationsGenerator>(this);
}

} // namespace wf
