/*
 * Ties a book of laid-out pages to the document it is shown in and to a search worker. Page texts
 * come in through setDOMdocument, are copied by takeIndexInput when the worker calls
 * searchWorkerBuildIndex, and are dropped when that build ends unless newer ones have arrived. A
 * hit comes back to searchWorkerDoSearch as a page path and leaves as a selection. What the
 * worker's side needs from m_doc is mirrored by refreshDocumentMirrors, which therefore runs
 * before work is handed to the worker. The mirrors outlive close(), which drops m_doc.
 */
#include "formats/XMLBook.h"

#include "platform/Paths.h"
#include "platform/StoredNames.h"
#include "platform/TextEncoding.h"

#include <QFile>

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>

namespace wf {

namespace {

// Guards both factories below. A factory is copied out under the lock and called after it is
// released, so it may itself register another one without a deadlock.
std::mutex g_factoryMutex;
XMLBook::SearchWorkerFactory g_searchWorkerFactory;
XMLBook::AnnotationGeneratorFactory g_annotationFactory;

constexpr BookPreferenceKey kXHTMLCheckKey = BookPreference::XHTMLCheck;

// Leading decimal digits of text as a number; -1 when there are none or
// they don't fit.
qint64 leadingNumber(QStringView text)
{
    // Only ASCII digits count, which QChar::isDigit would not ensure. "12b" stops at n = 2 and
    // gives 12.
    qsizetype n = 0;
    while (n < text.size() && text.at(n).unicode() >= '0' && text.at(n).unicode() <= '9')
        ++n;
    if (n == 0)
        return -1;
    bool ok = false;
    const qint64 value = text.left(n).toLongLong(&ok);
    return ok ? value : -1;
}

void initXmlForBooks()
{
    // libxml2 wants its global set-up done before parsers run on several threads; call_once also
    // makes a second caller wait until the first has finished it.
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// Lets a unique_ptr free the whole tree on each way out. Nodes belong to the document, so no node
// pointer may be used after it goes.
struct BookXmlDocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

// Names match without regard to case. A null node, or one that is no element, simply doesn't
// match, so callers need not check first.
bool isElementNamed(const xmlNode* node, const char* name)
{
    return node && node->type == XML_ELEMENT_NODE && node->name
        && xmlStrcasecmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

bool isElementOneOf(const xmlNode* node, std::initializer_list<const char*> names)
{
    return std::any_of(names.begin(), names.end(), [node](const char* name) { return isElementNamed(node, name); });
}

// Ends the text's line, unless it is empty or ended.
void endLine(QString& out)
{
    // Trailing spaces go first, so that no line ends in a blank and a text of spaces alone becomes
    // empty and gets no line break.
    while (out.endsWith(u' '))
        out.chop(1);
    if (!out.isEmpty() && !out.endsWith(u'\n'))
        out += u'\n';
}

// The text a reader sees of a page: what scripts and style sheets hold is
// left out, the white space of the source is one space, and each block
// (paragraph, heading, list item, cell, line break) begins and ends its
// line, so that words of two blocks never run together, in the index or in
// the text shown around a hit; nor text before a block ("end<p>Next", as
// pages of old HTML have it).
void appendReadableText(const xmlNode* node, QString& out, int depth = 0)
{
    // Siblings are walked in this loop and only children recurse, so a long flat page takes no
    // more stack than a short one.
    for (const xmlNode* n = node; n; n = n->next) {
        if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
            const QString text = QString::fromUtf8(reinterpret_cast<const char*>(n->content));
            for (const QChar c : text) {
                // White space collapses against the end of out, not of the node, so the rule holds
                // across elements: "a " followed by " b" in the next node gives "a b". After a
                // line break it is dropped. A no-break space is kept as text.
                if (c.isSpace() && c != QChar::Nbsp) {
                    if (!out.isEmpty() && !out.endsWith(u' ') && !out.endsWith(u'\n'))
                        out += u' ';
                } else {
                    out += c;
                }
            }
            continue;
        }
        if (n->type != XML_ELEMENT_NODE)
            continue;
        if (isElementOneOf(n, {"script", "style", "noscript", "template"}))
            continue;
        const bool block =
            isElementOneOf(n, {"p", "div", "br", "li", "dt", "dd", "tr", "td", "th", "h1", "h2", "h3", "h4", "h5",
                               "h6", "title", "blockquote", "pre", "section", "article", "header", "footer",
                               "table", "ul", "ol", "dl", "hr", "caption", "figcaption", "aside", "nav"});
        // For "a<br>b" this call ends the line after "a"; the one after the children finds it
        // ended already, so one break results and not two.
        if (block)
            endLine(out);
        // Deeper than any page needs: its text is read flat.
        if (depth < 256)
            appendReadableText(n->children, out, depth + 1);
        if (block)
            endLine(out);
    }
}

} // namespace

// ---- life ----

XMLBook::XMLBook(IBookDocumentServices* doc) : m_doc(doc)
{
    if (m_doc && m_doc->getPreferenceWithKey(BookPreference::ScaleMode).toString() == QLatin1String("noscale")) {
        _textMultiplier = 1.0f;
        _noScale = true;
    }
    refreshDocumentMirrors();
    SearchWorkerFactory factory;
    {
        std::lock_guard lock(g_factoryMutex);
        factory = g_searchWorkerFactory;
    }
    // The factory gets this while the constructor still runs: a virtual call it makes on the book
    // reaches XMLBook's version, not a subclass's. An empty factory leaves the book without a
    // worker, which is why each search method tests for one.
    if (factory)
        _searchWorker = factory(this);
}

XMLBook::~XMLBook()
{
    // The worker reads this book on its own threads: it must be done with
    // them before the book goes, even when nobody closed the book.
    if (auto worker = std::move(_searchWorker))
        worker->shouldQuit();
}

// The second step of opening, to be called once the book is constructed: inside a constructor
// weak_from_this() is still expired, so the worker could not be given the book's lifetime there.
bool XMLBook::finishOpening(const QUrl& url)
{
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    if (!readFromFile(path)) {
        // A book that can't be read gives up its worker for good and keeps its former _docURL.
        if (auto worker = std::move(_searchWorker))
            worker->shouldQuit();
        return false;
    }
    _docURL = url;
    // A book held by a shared_ptr lets its worker's threads hold it while
    // they read it: closing the book never waits for them.
    if (_searchWorker && !weak_from_this().expired())
        _searchWorker->setDataSourceLife(weak_from_this());
    return true;
}

// The constructor reads this factory once, so one set later reaches only the books made after it.
void XMLBook::setSearchWorkerFactory(SearchWorkerFactory factory)
{
    std::lock_guard lock(g_factoryMutex);
    g_searchWorkerFactory = std::move(factory);
}

// Unlike the search factory, this one is looked up at each getAnnotationGenerator call, so a
// change reaches books already open.
void XMLBook::setAnnotationGeneratorFactory(AnnotationGeneratorFactory factory)
{
    std::lock_guard lock(g_factoryMutex);
    g_annotationFactory = std::move(factory);
}

void XMLBook::close()
{
    // The document is told while the pointer to it still stands; the next statement drops it.
    if (_indexingOver && m_doc)
        m_doc->notifyIndexingOver(true);
    // From here on fingerPrint() answers with an empty string, article() with 0 and xhtmlCheck()
    // with its mirror. The other mirrors keep their values too, so a build still running can name
    // its index.
    m_doc = nullptr;
    // Moving the pointer out first leaves _searchWorker null, so a later close, or the destructor,
    // finds nothing to stop.
    if (auto worker = std::move(_searchWorker))
        worker->shouldQuit();
}

void XMLBook::refreshDocumentMirrors()
{
    // Without a document the last values stay, rather than being cleared.
    if (!m_doc)
        return;
    // m_doc is asked before the lock is taken, so no call into it runs while m_stateMutex is held.
    const QString fingerprint = m_doc->fingerPrint();
    const qint64 articleId = m_doc->articleId();
    m_xhtmlCheckMirror = m_doc->getPreferenceWithKey(kXHTMLCheckKey).toString() == QLatin1String("over");
    std::lock_guard lock(m_stateMutex);
    m_fingerprintMirror = fingerprint;
    m_articleIdMirror = articleId;
}

void XMLBook::setPreference(const QVariant& value, const QString& key)
{
    if (!m_doc)
        return;
    m_doc->setPreference(value, key);
    // The preference just set may be a mirrored one, such as the XHTML check, so the mirrors are
    // read afresh.
    refreshDocumentMirrors();
}

// ---- IRealDocument ----

quint64 XMLBook::pageCount() const
{
    std::lock_guard lock(m_stateMutex);
    return _pageCount;
}

void XMLBook::setPageCount(quint64 count)
{
    std::lock_guard lock(m_stateMutex);
    _pageCount = count;
}

std::shared_ptr<ZOduTOCGenerator> XMLBook::getAnnotationGenerator()
{
    AnnotationGeneratorFactory factory;
    {
        std::lock_guard lock(g_factoryMutex);
        factory = g_annotationFactory;
    }
    return factory ? factory(this) : nullptr;
}

DocOutline* XMLBook::outlineItemForSelection(const ZOduSelection* selection) const
{
    if (!selection || !_outlineRoot)
        return nullptr;
    return outlineItemForPageIndex(selection->pageIdx(), _outlineRoot.get());
}

bool XMLBook::beginFindString(const QString& string, int options)
{
    if (!_searchWorker)
        return false;
    // Must come before the worker starts: a build it sets off takes the index name and the article
    // id from the mirrors, not from m_doc. The index methods below keep the same order.
    refreshDocumentMirrors();
    return _searchWorker->beginFindString(string, options);
}

bool XMLBook::isFinding() const
{
    return _searchWorker && _searchWorker->isFinding();
}

bool XMLBook::shouldCancelFindString(const QString& string)
{
    return _searchWorker && _searchWorker->cancelFindString(string);
}

void XMLBook::repairSearchIndex()
{
    if (!_searchWorker)
        return;
    refreshDocumentMirrors();
    _searchWorker->repairSearchIndex();
}

void XMLBook::rebuildSearchIndex()
{
    if (!_searchWorker)
        return;
    refreshDocumentMirrors();
    _searchWorker->rebuildSearchIndex();
}

void XMLBook::prepareSearchIndex(const QVariant& indexing)
{
    if (!_searchWorker)
        return;
    refreshDocumentMirrors();
    _searchWorker->prepareSearchIndex(indexing);
}

bool XMLBook::openSearchIndex()
{
    if (!_searchWorker)
        return false;
    refreshDocumentMirrors();
    return _searchWorker->openSearchIndex();
}

QString XMLBook::fingerPrint() const
{
    // Asks m_doc directly; methods called by the search worker use m_fingerprintMirror instead.
    return m_doc ? m_doc->fingerPrint() : QString();
}

qint64 XMLBook::article() const
{
    return m_doc ? m_doc->articleId() : 0;
}

// ---- settings ----

QString XMLBook::currentEncoding() const
{
    return _encoding.isEmpty() ? QStringLiteral("UTF-8") : _encoding;
}

void XMLBook::setCurrentEncoding(const QString& encoding)
{
    std::lock_guard lock(m_stateMutex);
    _encoding = encoding;
}

bool XMLBook::xhtmlCheck() const
{
    if (!m_doc)
        return m_xhtmlCheckMirror.load();
    const bool over = m_doc->getPreferenceWithKey(kXHTMLCheckKey).toString() == QLatin1String("over");
    // Each live answer renews the mirror, so after close() the last value read goes on being
    // given.
    m_xhtmlCheckMirror = over;
    return over;
}

void XMLBook::setXMLOrgMode(bool on)
{
    std::lock_guard lock(m_stateMutex);
    _inXMLOrgMode = on;
}

// ---- page texts ----

void XMLBook::setDOMdocument(const IBookDOM& dom)
{
    QStringList texts;
    std::lock_guard lock(m_stateMutex);
    // _pageCount decides what is taken, so setPageCount must come before this call: at 0 nothing
    // is kept, at 1 only the first page's text.
    _firstPageText = _pageCount >= 1 ? dom.firstPageText() : QString();
    if (_pageCount >= 2) {
        // The cover is page 0 and has no ".wf_bookpage" element.
        const QStringList all = dom.bookPageTexts();
        // The count includes the cover: 5 pages want 4 texts. If the DOM holds only 3, those 3 are
        // kept; if it holds 6, the last 2 are left out.
        const qsizetype wanted = qsizetype(std::min<quint64>(_pageCount - 1, quint64(all.size())));
        texts = all.mid(0, wanted);
    }
    _pageContents = std::move(texts);
    // Marks the texts as a new set, so that a build still working on the former one doesn't clear
    // them when it ends.
    ++m_pageContentsGeneration;
}

void XMLBook::releaseDOMdocument()
{
    std::lock_guard lock(m_stateMutex);
    _pageContents.clear();
    _firstPageText.clear();
    ++m_pageContentsGeneration;
}

QStringList XMLBook::pageContents() const
{
    std::lock_guard lock(m_stateMutex);
    return _pageContents;
}

QString XMLBook::firstPageText() const
{
    std::lock_guard lock(m_stateMutex);
    return _firstPageText;
}

void XMLBook::releasePageTexts(quint64 generation)
{
    // Texts handed over after this build started belong to the next build.
    std::lock_guard lock(m_stateMutex);
    // A build that took generation 7 clears nothing once setDOMdocument has made it 8. The first
    // page's text stays in either case.
    if (m_pageContentsGeneration == generation)
        _pageContents.clear();
}

QString XMLBook::pagePath(quint64 page)
{
    // pageNumberFromPath reads this form back, both while indexing and for hits, so the two must
    // change together.
    return QLatin1String(kPagePathPrefix) + QString::number(page);
}

qint64 XMLBook::pageNumberFromPath(const QString& path)
{
    const QLatin1String prefix(kPagePathPrefix);
    if (!path.startsWith(prefix))
        return -1;
    const QStringView number = QStringView(path).mid(prefix.size());
    // The whole rest must be the number.
    if (number.isEmpty() || !std::all_of(number.begin(), number.end(), [](QChar c) {
            return c.unicode() >= '0' && c.unicode() <= '9';
        }))
        return -1;
    // Digits alone can still be too many for a qint64; ok is then false and the path is refused
    // like a foreign one. A result of 0 or more is thus a real page number.
    bool ok = false;
    const qint64 n = number.toLongLong(&ok);
    return ok ? n : -1;
}

QString XMLBook::getTextDataFromPath(const QString& path, const QStringList& pageTexts)
{
    const qint64 n = pageNumberFromPath(path);
    // Pages count from 1 and the list from 0, so page 3 is entry 2. Page 0, the cover, is not in
    // the list. The null string returned for it tells _addToSearchIndex to try the inner file,
    // which an empty text would not.
    if (n < 1 || n > pageTexts.size())
        return {};
    return pageTexts.at(n - 1);
}

// ---- inner files ----

std::optional<QByteArray> XMLBook::getDataFromInternalFile(const QString& path)
{
    static const struct {
        const char* served;
        const char* resource;
    } kImages[] = {
        {"_wf_res_loading.png", "images/loading.png"},
        {"_wf_res_bookmark.png", "images/bookmark-64.png"},
        {"_wf_res_bm_empty.png", "images/bookmark-empty.png"},
    };
    for (const auto& image : kImages) {
        if (path != QLatin1String(image.served))
            continue;
        QFile file(Paths::resourcePath(QLatin1String(image.resource)));
        // Once a name has matched, an image that can't be opened ends the lookup; the base class
        // is not asked.
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    }
    return XMLBasicBook::getDataFromInternalFile(path);
}

std::optional<QByteArray> XMLBook::getSearchTextDataFromPath(const QString& path)
{
    // XMLBasicBook's lookup takes readLock() again on this same thread, so the mutex has to be a
    // recursive one.
    std::lock_guard lock(readLock());
    return getDataFromInternalFile(path);
}

bool XMLBook::isValidContentLink(const QString& path)
{
    if (path.contains(QLatin1String("/../")) || path.endsWith(QLatin1Char('/')))
        return false;
    // The bare path is tested: "a.html#x" ends in none of these and is refused, so a caller has to
    // cut off the fragment first.
    for (const char* ext : {".html", ".htm", ".xhtml", ".xml"}) {
        if (path.endsWith(QLatin1String(ext), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// ---- contents pages ----

qint64 XMLBook::_getPageIndexForAnchor(const QString& anchor, const IBookDOM& dom) const
{
    std::optional<QString> pageId = dom.pageIdOfElementNamed(anchor);
    if (!pageId)
        pageId = dom.pageIdOfElementWithId(anchor);
    // Merged files carry their file name in front of their ids, so an
    // anchor may be a file name, an id after it, or both run together.
    // ".html" also holds ".htm": the first element found wins.
    for (const char* ext : {".html", ".htm", ".xhtml", ".xml"}) {
        if (pageId)
            break;
        const QLatin1String extension(ext);
        const qsizetype at = anchor.indexOf(extension);
        if (at < 0)
            continue;
        // For "chap.htmlsec2", at is 4 and file is "chap.html". The id "sec2" is tried first, as
        // it is the more exact place, then the id "chap.html", then an element of that name.
        const QString file = anchor.left(at + extension.size());
        pageId = dom.pageIdOfElementWithId(anchor.mid(at + extension.size()));
        if (!pageId)
            pageId = dom.pageIdOfElementWithId(file);
        if (!pageId)
            pageId = dom.pageIdOfElementNamed(file);
    }
    if (!pageId || !pageId->startsWith(QLatin1String("wf_bp_")))
        return -1;
    // The prefix is 6 characters long, so "wf_bp_12" gives 12. Text after the digits is ignored,
    // and an id without digits gives -1, the same as an anchor not found.
    return leadingNumber(QStringView(*pageId).mid(6));
}

void XMLBook::getTocItemPages(const IBookDOM& dom)
{
    DocOutline* root = _outlineRoot.get();
    if (!root)
        return;
    const bool orgMode = isInXMLOrgMode();
    for (DocOutline* node = root; node; node = node->nextInPreOrder(root)) {
        // The index tree appended after the contents has no pages here.
        if (node->pageIndex() == DocOutline::IndexTreeMark) {
            // Leaving the loop here keeps the page index of each node after the mark, in
            // pre-order, as it was.
            node->setPageIndex(DocOutline::PageIndexPassed);
            break;
        }
        if (orgMode) {
            // In org mode the entry's raw path decides the page, so dom is not consulted and
            // anchors play no part.
            node->setPageIndex(getPageIndexByFilePath(node->rawPath()));
            continue;
        }
        const QString path = node->path();
        const qsizetype hash = path.indexOf(QLatin1Char('#'));
        // An entry without "#" keeps the page index it had; one whose anchor is not found gets -1.
        if (hash >= 0)
            node->setPageIndex(_getPageIndexForAnchor(path.mid(hash + 1), dom));
    }
}

// ---- search index ----

XMLBook::IndexInput XMLBook::takeIndexInput() const
{
    // One lock covers all the fields, so texts, page count and generation belong to the same
    // moment. Qt's lists and strings share their data until changed, so the copy is cheap even for
    // a long book.
    std::lock_guard lock(m_stateMutex);
    IndexInput input;
    input.pageTexts = _pageContents;
    input.firstPageText = _firstPageText;
    input.pageCount = _pageCount;
    input.orgMode = _inXMLOrgMode;
    input.encoding = _encoding.isEmpty() ? QStringLiteral("UTF-8") : _encoding;
    input.articleId = m_articleIdMirror;
    input.generation = m_pageContentsGeneration;
    return input;
}

QString XMLBook::searchWorkerBuildIndexGetIndexName() const
{
    std::lock_guard lock(m_stateMutex);
    return m_fingerprintMirror + QStringLiteral("-xml.wfidx3");
}

bool XMLBook::searchWorkerBuildIndex(ISearchWorker* worker, const std::function<bool()>& isCancelled)
{
    // The build works on its own copy: the interface thread may hand over
    // new texts, or drop them, while it runs.
    const IndexInput input = takeIndexInput();
    quint64 count = input.pageCount;
    if (input.orgMode) {
        // Only the index is capped; the book keeps its page count.
        count = std::min(count, kOrgModeIndexLimit);
    } else if (count < 2 && input.firstPageText.isEmpty()) {
        // With fewer than two pages and no first-page text there is nothing to index. This counts
        // as a finished build, not a failed one.
        releasePageTexts(input.generation);
        return true;
    }
    if (!worker) {
        releasePageTexts(input.generation);
        return false;
    }
    // Laid-out pages count from 1 (page 0 is the cover) unless the book has
    // no cover page; topic pages of org mode from 0, and the first topic is
    // a page like the others.
    for (quint64 n = input.orgMode || !input.firstPageText.isEmpty() ? 0 : 1; n < count; ++n) {
        // With 5 laid-out pages this covers paths 0 to 4 when there is a first-page text, and 1 to
        // 4 when there is none.
        _addToSearchIndex(worker, pagePath(n), input);
        // Asked after each page, the last one included, so a cancelled build has already added
        // some pages; false tells the caller not to take it as complete.
        if (isCancelled && isCancelled()) {
            releasePageTexts(input.generation);
            return false;
        }
    }
    releasePageTexts(input.generation);
    return true;
}

void XMLBook::_addToSearchIndex(ISearchWorker* worker, const QString& path, const IndexInput& input)
{
    QString text;
    std::optional<QByteArray> raw;
    if (input.orgMode) {
        raw = getSearchTextDataFromPath(path);
    } else {
        text = pageNumberFromPath(path) == 0 && !input.firstPageText.isEmpty()
                   ? input.firstPageText
                   : getTextDataFromPath(path, input.pageTexts);
        // Null means the page is not among the laid-out texts, so its inner file is tried. A text
        // that is empty but not null goes no further.
        if (text.isNull())
            raw = getSearchTextDataFromPath(path);
    }
    const QString url = CDestination::composeURLString(path, QString::number(input.articleId));
    if (url.isNull())
        return;
    if (text.isNull() && raw && !raw->isEmpty())
        text = indexTextFromHTML(*raw, input.encoding);
    if (text.isEmpty())
        return;  // a page without text stays out of the index
    worker->indexAddDocumentWithText(url, text, true);
}

QString XMLBook::indexTextFromHTML(const QByteArray& data, const QString& encoding)
{
    if (data.isEmpty())
        return {};
    // Cutting before decoding bounds the work of all the steps that follow, however large the page
    // is.
    const QByteArray bytes = data.left(kMaxIndexedPageBytes);
    // The book's encoding is tried first, then UTF-8. Latin-1 comes last because it gives every
    // byte a character and so can't fail.
    std::optional<QString> decoded = TextEncoding::decodeStrict(bytes, encoding);
    if (!decoded)
        decoded = TextEncoding::decodeStrict(bytes, QStringLiteral("UTF-8"));
    const QString html = decoded ? *decoded : QString::fromLatin1(bytes);
    // The parser gets UTF-8 and is told so, because a charset the page declares describes its
    // former bytes and no longer these.
    const QByteArray utf8 = html.toUtf8();
    if (utf8.isEmpty())
        return QStringLiteral("");

    initXmlForBooks();
    std::unique_ptr<xmlDoc, BookXmlDocFree> doc(
        htmlReadMemory(utf8.constData(), int(utf8.size()), nullptr, "UTF-8",
                       HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET));
    if (!doc)
        return QStringLiteral("");
    xmlNode* root = xmlDocGetRootElement(doc.get());
    const xmlNode* from = root;
    for (xmlNode* child = root ? root->children : nullptr; child; child = child->next) {
        if (isElementNamed(child, "body")) {
            from = child->children;
            break;
        }
    }
    // Still being root means no body was found, and then all of root's children are read. An empty
    // body has set from to null instead, so the head is not read in its place.
    if (from == root && root)
        from = root->children;
    QString text;
    // The walk follows next from the node it is given. That is why the first child is passed and
    // not the body itself, whose later siblings would be read as well.
    appendReadableText(from, text);
    while (text.endsWith(u'\n') || text.endsWith(u' '))
        text.chop(1);
    // Null is kept for input without data; a page that was read but holds no text gives an empty
    // string that is not null.
    return text.isNull() ? QStringLiteral("") : text;
}

std::shared_ptr<CDocSelection> XMLBook::searchWorkerDoSearch(const QString& hitURL, const QString& queryString,
                                                             const QStringList& words, float score)
{
    const qint64 page = pageNumberFromPath(QUrl(hitURL).path());
    // A hit whose path is not of the form pagePath makes gives no selection.
    if (page < 0)
        return nullptr;
    QString fingerprint;
    {
        std::lock_guard lock(m_stateMutex);
        fingerprint = m_fingerprintMirror;
    }
    const QUrl url(QStringLiteral("opeb://%1/#_wf_page-%2").arg(fingerprint, QString::number(page)));
    return CDocSelection::initWithURL(url, page, queryString, words, score);
}

} // namespace wf
