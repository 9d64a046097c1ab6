// The book base classes with a fake book document, a fake search worker and
// laid-out pages given as the page scripts' JSON answer.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <thread>

#include "formats/XMLBook.h"

using namespace wf;

namespace {

// Stands in for the application's document. Preferences are a plain map, so a key that no test has
// set gives an invalid QVariant, which is how the tests see default settings.
class XmlFakeDoc : public IBookDocumentServices {
public:
    QVariant getPreferenceWithKey(const QString& key) const override { return prefs.value(key); }
    void setPreference(const QVariant& value, const QString& key) override { prefs.insert(key, value); }
    QString fingerPrint() const override { return fingerprint; }
    qint64 articleId() const override { return itemId; }
    void notifyIndexingOver(bool over) override { indexingOver << over; }

    QVariantMap prefs;
    // The two identities are used in different places: the fingerprint goes into the index name
    // and the URLs of hits, the item id is the host of the page URLs given to the index.
    QString fingerprint = QStringLiteral("0123456789abcdef0123456789abcdef");
    qint64 itemId = 42;
    // Every notification is kept in order, so that a repeated or a missing one shows, not only the
    // last value.
    QList<bool> indexingOver;
};

// Accepts every request and writes it down. The book's finding state is set by the test through
// the finding field, and nothing here searches or touches a disk.
class XmlFakeWorker : public ISearchWorker {
public:
    bool beginFindString(const QString& string, int options) override
    {
        began << string;
        return true;
    }
    bool isFinding() const override { return finding; }
    bool cancelFindString(const QString& string) override
    {
        cancelled << string;
        return true;
    }
    void repairSearchIndex() override { ++repairs; }
    void prepareSearchIndex(const QVariant& indexing) override { prepared << indexing; }
    bool openSearchIndex() override { return true; }
    void shouldQuit() override { ++quits; }
    bool indexAddDocumentWithText(const QString& url, const QString& text, bool canReplace) override
    {
        EXPECT_TRUE(canReplace);
        added << qMakePair(url, text);
        // The hook runs after the page is recorded, so it already counts that page: during the
        // first page added.size() is 1. It runs on the thread that builds the index, inside the
        // build call.
        if (onAdd)
            onAdd();
        return true;
    }

    QStringList began, cancelled;
    QVariantList prepared;
    int repairs = 0;
    int quits = 0;
    bool finding = false;
    QList<QPair<QString, QString>> added;
    std::function<void()> onAdd;
};

// Installs a worker factory for the life of a test and keeps the workers.
class WorkerFactoryScope {
public:
    // The factory belongs to the XMLBook class, not to one book, and its lambda holds this.
    // Declare the scope before the books of a test, so that the books go first and the destructor
    // then takes the factory away for the tests that follow.
    WorkerFactoryScope()
    {
        XMLBook::setSearchWorkerFactory([this](XMLBook* book) {
            auto w = std::make_shared<XmlFakeWorker>();
            workers.push_back(w);
            dataSources.push_back(book);
            return w;
        });
    }
    ~WorkerFactoryScope() { XMLBook::setSearchWorkerFactory(nullptr); }
    // Shared ownership lets a test read a worker's counters after the book has let go of it. Entry
    // i here and in dataSources come from the same factory call.
    std::vector<std::shared_ptr<XmlFakeWorker>> workers;
    // Plain pointers for comparing addresses only: after a failed open or the end of a block the
    // book behind one may be gone.
    std::vector<XMLBook*> dataSources;
};

// A reader whose file reading and raw inner files are given by the test.
class TestBook : public XMLBook {
public:
    // The readable flag becomes the result of readFromFile. XMLBook::open hands its extra
    // arguments on to this constructor, which is how a test asks for a failed opening.
    TestBook(IBookDocumentServices* doc, bool readable = true) : XMLBook(doc), m_readable(readable) {}
    bool readFromFile(const QString& path) override
    {
        readPath = path;
        return m_readable;
    }
    std::optional<QByteArray> getSearchTextDataFromPath(const QString& path) override
    {
        // The request is noted even when there is no data for the path, so tests can check exactly
        // which pages the build tried to read raw.
        rawRequests << path;
        if (raw.contains(path))
            return raw.value(path);
        return std::nullopt;
    }
    // A path without an entry gives -1, since 0 is a real page.
    qint64 getPageIndexByFilePath(const QString& path) override { return topicPages.value(path, -1); }

    QString readPath;
    QHash<QString, QByteArray> raw;
    QHash<QString, qint64> topicPages;
    QStringList rawRequests;

private:
    bool m_readable;
};

// Goes through JSON text so that the snapshot is made by the same parser as a page script's
// answer. The list holds the text of page 1 first; a null string in it arrives as an empty one.
// The result is taken without a check because the input is a JSON object by construction.
BookDOMSnapshot domWithTexts(const QStringList& texts)
{
    QJsonObject o;
    o.insert(QStringLiteral("pageTexts"), QJsonArray::fromStringList(texts));
    return *BookDOMSnapshot::fromJson(QJsonDocument(o).toJson());
}

BookDOMSnapshot domFromJson(const char* json)
{
    auto dom = BookDOMSnapshot::fromJson(QByteArray(json));
    // EXPECT and not ASSERT, because ASSERT works only in functions that return void. After a
    // failure the caller gets an empty snapshot and the test runs on.
    EXPECT_TRUE(dom.has_value()) << json;
    return dom ? *dom : BookDOMSnapshot();
}

// ---- construction, settings and the worker's life ----

TEST(XMLBook, ScaleModeDecidesTheTextMultiplier)
{
    XmlFakeDoc doc;
    TestBook plain(&doc);
    EXPECT_FLOAT_EQ(plain.textMultiplier(), 1.2f);
    EXPECT_FALSE(plain.isInViewport());

    doc.prefs.insert(QStringLiteral("ScaleMode"), QStringLiteral("noscale"));
    // A second book is made after the preference is set, so the test does not depend on whether
    // the mode is read at construction or later.
    TestBook fixed(&doc);
    EXPECT_FLOAT_EQ(fixed.textMultiplier(), 1.0f);
    EXPECT_TRUE(fixed.isInViewport());

    EXPECT_EQ(fixed.docType(), QStringLiteral("xml"));
    EXPECT_EQ(fixed.getBookPath(), QStringLiteral(""));
    EXPECT_EQ(fixed.getHomePagePath(), QStringLiteral("#wf_bookcover"));
    EXPECT_TRUE(fixed.supportAnnotations());
    EXPECT_EQ(fixed.fingerPrint(), doc.fingerprint);
    EXPECT_EQ(fixed.article(), 42);
    EXPECT_EQ(fixed.currentEncoding(), QStringLiteral("UTF-8"));
    fixed.setCurrentEncoding(QStringLiteral("windows-1251"));
    EXPECT_EQ(fixed.currentEncoding(), QStringLiteral("windows-1251"));
}

// Opening builds the book, and with it the worker, before the file is read. A failed read
// therefore has a worker to stop, and the caller gets a null pointer.
TEST(XMLBook, OpeningKeepsTheURLOrLetsTheWorkerGo)
{
    WorkerFactoryScope factory;
    XmlFakeDoc doc;
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/books/a b.chm"));
    auto book = XMLBook::open<TestBook>(&doc, url);
    ASSERT_TRUE(book);
    // The reader gets the local path with its space as it is, while documentURL keeps the QUrl.
    EXPECT_EQ(book->readPath, QStringLiteral("/books/a b.chm"));
    EXPECT_EQ(book->documentURL(), url);
    ASSERT_EQ(factory.dataSources.size(), 1u);
    EXPECT_EQ(factory.dataSources[0], book.get());

    auto failed = XMLBook::open<TestBook>(&doc, url, false);
    EXPECT_EQ(failed, nullptr);
    // Two workers show that the failed book had made its own; the scope still holds it, so its
    // quit count can be read although the book is gone.
    ASSERT_EQ(factory.workers.size(), 2u);
    EXPECT_EQ(factory.workers[1]->quits, 1);
}

TEST(XMLBook, CloseReportsIndexingAndEndsTheWorker)
{
    WorkerFactoryScope factory;
    XmlFakeDoc doc;
    {
        TestBook book(&doc);
        book.searchWorkerBuildIndexDone(true);
        book.close();
        // Checked only after close, so the test does not fix which of the two calls sends the
        // notification, just that exactly one true arrives.
        EXPECT_EQ(doc.indexingOver, QList<bool>{true});
        EXPECT_EQ(book.wrenfieldDoc(), nullptr);
        EXPECT_EQ(book.searchWorker(), nullptr);
        EXPECT_EQ(factory.workers[0]->quits, 1);
        EXPECT_FALSE(book.isFinding());
        // The fake worker answers true to openSearchIndex, so false here can only come from the
        // book having no worker any more.
        EXPECT_FALSE(book.openSearchIndex());
    }
    EXPECT_EQ(factory.workers[0]->quits, 1);  // not twice

    doc.indexingOver.clear();
    {
        TestBook unfinished(&doc);
        unfinished.searchWorkerBuildIndexDone(false);
        unfinished.close();
    }
    // An unfinished build is not reported at all, not even as false.
    EXPECT_TRUE(doc.indexingOver.isEmpty());

    // A book that goes without close still stops its worker first.
    { TestBook dropped(&doc); }
    // Index 2 because this is the third book of the test, after the closed one and the unfinished
    // one.
    EXPECT_EQ(factory.workers[2]->quits, 1);
}

TEST(XMLBook, FindAndIndexCallsReachTheWorker)
{
    WorkerFactoryScope factory;
    XmlFakeDoc doc;
    TestBook book(&doc);
    // The reference stays good even if the vector grows, because the vector moves the shared
    // pointers and not the worker.
    XmlFakeWorker& w = *factory.workers[0];
    EXPECT_TRUE(book.beginFindString(QStringLiteral("whale"), 3));
    EXPECT_EQ(w.began, QStringList{"whale"});
    w.finding = true;
    EXPECT_TRUE(book.isFinding());
    EXPECT_TRUE(book.shouldCancelFindString(QStringLiteral("whales")));
    EXPECT_EQ(w.cancelled, QStringList{"whales"});
    book.prepareSearchIndex(QStringLiteral("begin"));
    book.repairSearchIndex();
    EXPECT_EQ(w.prepared, QVariantList{QStringLiteral("begin")});
    EXPECT_EQ(w.repairs, 1);
    EXPECT_TRUE(book.openSearchIndex());
    EXPECT_EQ(book.searchWorkerBuildIndexGetIndexName(), doc.fingerprint + QStringLiteral("-xml.wfidx3"));
}

// No factory is installed here, so the book has no worker and the find calls answer false instead
// of failing. This relies on the scopes of earlier tests having removed their factories. Builds
// can still run on such a book, since searchWorkerBuildIndex takes its worker as an argument.
TEST(XMLBook, WithoutWorkerNothingIsFound)
{
    XmlFakeDoc doc;
    TestBook book(&doc);
    EXPECT_EQ(book.searchWorker(), nullptr);
    EXPECT_FALSE(book.beginFindString(QStringLiteral("x"), 0));
    EXPECT_FALSE(book.shouldCancelFindString(QString()));
    book.prepareSearchIndex(QStringLiteral("begin"));
    EXPECT_EQ(book.getAnnotationGenerator(), nullptr);
}

TEST(XMLBook, AnnotationGeneratorComesFromTheRegisteredFactory)
{
    struct Gen : ZOduTOCGenerator {
        void doParsingForOutline(COutline&) override {}
    };
    XMLBook* seen = nullptr;
    XMLBook::setAnnotationGeneratorFactory([&](XMLBook* b) {
        seen = b;
        return std::make_shared<Gen>();
    });
    XmlFakeDoc doc;
    TestBook book(&doc);
    // A failed EXPECT goes on, so the reset at the end is reached. It must be: the factory
    // outlives the test, and its lambda refers to the local variable seen.
    EXPECT_NE(book.getAnnotationGenerator(), nullptr);
    EXPECT_EQ(seen, &book);
    XMLBook::setAnnotationGeneratorFactory(nullptr);
}

TEST(XMLBook, XHTMLCheckAndEncodingChecks)
{
    XmlFakeDoc doc;
    TestBook book(&doc);
    EXPECT_FALSE(book.xhtmlCheck());
    EXPECT_EQ(book.xhtmlCheckSetting(), std::optional<bool>(false));
    // The stored setting changes only through the xhtmlCheck call on the next line, so that call
    // has to come before xhtmlCheckSetting is read again.
    doc.prefs.insert(QStringLiteral("XHTMLCheck"), QStringLiteral("over"));
    EXPECT_TRUE(book.xhtmlCheck());
    // The content scheme's threads read what the interface thread saw.
    EXPECT_EQ(book.xhtmlCheckSetting(), std::optional<bool>(true));

    EXPECT_FALSE(book.needEncodingChecking());
    // Two conditions are walked through: without cached book data there is nothing to check, with
    // it the check is needed, and org mode turns it off even though the cache is still there.
    book.setBookCache("<html></html>");
    EXPECT_TRUE(book.needEncodingChecking());
    book.setXMLOrgMode(true);
    EXPECT_FALSE(book.needEncodingChecking());
}

// ---- inner files ----

TEST(XMLBook, InterfaceImagesAndMergedStyleSheet)
{
    XmlFakeDoc doc;
    TestBook book(&doc);
    book.setCssCache("body{}");
    for (const char* name : {"_wf_res_loading.png", "_wf_res_bookmark.png", "_wf_res_bm_empty.png"}) {
        const auto data = book.getDataFromInternalFile(QString::fromLatin1(name));
        ASSERT_TRUE(data.has_value()) << name;
        // Only the eight-byte PNG signature is compared, so the images can be redrawn without
        // touching the test.
        EXPECT_TRUE(data->startsWith("\x89PNG\r\n\x1a\n")) << name;
    }
    // The style sheet is matched by the start and the end of its name, with whatever number lies
    // between. A leading slash or a cut extension makes it an unknown file, which gives no value.
    EXPECT_EQ(book.getDataFromInternalFile(QStringLiteral("_wf_allstyles_3.css")), QByteArray("body{}"));
    EXPECT_FALSE(book.getDataFromInternalFile(QStringLiteral("/_wf_allstyles_3.css")).has_value());
    EXPECT_FALSE(book.getDataFromInternalFile(QStringLiteral("_wf_allstyles_3.cs")).has_value());
    EXPECT_FALSE(book.getDataFromInternalFile(QStringLiteral("unknown.html")).has_value());

    XMLBasicBook basic;
    // Without a cache the answer is no value rather than empty data, so a caller can tell a
    // missing style sheet from an empty one.
    EXPECT_FALSE(basic.getDataFromInternalFile(QStringLiteral("_wf_allstyles.css")).has_value());  // no cache
    EXPECT_EQ(basic.initWithURL(QUrl(), QString()), &basic);
    EXPECT_EQ(basic.usedEncodingName(), QStringLiteral("utf-8"));
    EXPECT_FALSE(basic.exist(QStringLiteral("anything")));
}

// The extension is compared without regard to case and must be the whole end of the path, so
// "a.html5" and "a.html/" fail. A ".." step is refused even when the extension is right.
TEST(XMLBook, ValidContentLinks)
{
    for (const char* good : {"a.html", "dir/B.HTM", "x.xhtml", "c/d.Xml"})
        EXPECT_TRUE(XMLBook::isValidContentLink(QString::fromLatin1(good))) << good;
    for (const char* bad : {"a/../b.html", "dir/", "a.html/", "pic.png", "a.html5", ""})
        EXPECT_FALSE(XMLBook::isValidContentLink(QString::fromLatin1(bad))) << bad;
}

// ---- page texts ----

TEST(XMLBook, PageTextsFollowThePageCount)
{
    XmlFakeDoc doc;
    TestBook book(&doc);
    const auto dom = domWithTexts({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});

    // The page count must be set before the snapshot is handed over, because the texts are cut to
    // it at that moment. Page 0 is the cover and has no entry, so the limit is the count less one:
    // 1 gives none, 3 gives two, and 10 gives all three that exist.
    book.setPageCount(1);
    book.setDOMdocument(dom);
    EXPECT_TRUE(book.pageContents().isEmpty());

    book.setPageCount(3);  // cover + 2 pages
    book.setDOMdocument(dom);
    EXPECT_EQ(book.pageContents(), (QStringList{"one", "two"}));

    book.setPageCount(10);  // fewer page elements than pages
    book.setDOMdocument(dom);
    EXPECT_EQ(book.pageContents().size(), 3);

    book.releaseDOMdocument();
    EXPECT_TRUE(book.pageContents().isEmpty());
}

// Page n has the text at index n - 1, so "page-2" reads "second" and page 0 has none. The number
// must be all digits up to the end and within the list, and the leading slash is part of the path.
TEST(XMLBook, PagePathsToTexts)
{
    const QStringList texts{QStringLiteral("first"), QStringLiteral("second")};
    struct Case {
        const char* path;
        const char* text;  // nullptr: no text
    } cases[] = {
        {"/jfrag_wf_page-1", "first"},   {"/jfrag_wf_page-2", "second"}, {"/jfrag_wf_page-0", nullptr},
        {"/jfrag_wf_page-3", nullptr},   {"/jfrag_wf_page-abc", nullptr}, {"/jfrag_wf_page-1x", nullptr},
        {"/jfrag_wf_page-", nullptr},    {"/jfrag_wf_page--1", nullptr},  {"jfrag_wf_page-1", nullptr},
        {"/chapter1.html", nullptr},
    };
    for (const Case& c : cases) {
        // A path without a text gives a null string, not an empty one. The index build depends on
        // this kind of difference: an empty page is left out, a page without a text is read raw.
        const QString text = XMLBook::getTextDataFromPath(QString::fromLatin1(c.path), texts);
        if (c.text)
            EXPECT_EQ(text, QString::fromLatin1(c.text)) << c.path;
        else
            EXPECT_TRUE(text.isNull()) << c.path;
    }
    EXPECT_EQ(XMLBook::pagePath(12), QStringLiteral("/jfrag_wf_page-12"));
    EXPECT_EQ(XMLBook::pageNumberFromPath(XMLBook::pagePath(12)), 12);
}

// ---- the index build ----

TEST(XMLBookIndex, PagesGoInWithTheItemIdAsHost)
{
    XmlFakeDoc doc;
    TestBook book(&doc);
    // Five pages are the cover and pages 1 to 4, and the snapshot below holds texts for the first
    // three of these.
    book.setPageCount(5);
    // Page 2 is empty and stays out; page 4 has no text, so its raw data
    // stands in.
    book.setDOMdocument(domWithTexts({QStringLiteral("Call me Ishmael."), QString(), QStringLiteral("The end")}));
    book.raw.insert(QStringLiteral("/jfrag_wf_page-4"),
                    "<html><head><title>T</title></head><body><p>Raw <b>page</b></p></body></html>");
    XmlFakeWorker worker;
    EXPECT_TRUE(book.searchWorkerBuildIndex(&worker, [] { return false; }));
    ASSERT_EQ(worker.added.size(), 3);
    EXPECT_EQ(worker.added[0], qMakePair(QStringLiteral("opeb://42/jfrag_wf_page-1"), QStringLiteral("Call me Ishmael.")));
    EXPECT_EQ(worker.added[1].first, QStringLiteral("opeb://42/jfrag_wf_page-3"));
    EXPECT_EQ(worker.added[2], qMakePair(QStringLiteral("opeb://42/jfrag_wf_page-4"), QStringLiteral("Raw page")));
    // Page 2 is not asked for: its text is known to be empty. Page 0 is not asked for either,
    // since a cover is not indexed here.
    EXPECT_EQ(book.rawRequests, QStringList{"/jfrag_wf_page-4"});
    EXPECT_TRUE(book.pageContents().isEmpty());  // released at the end
}

// A book without a cover page has its text from page 0: that page is
// searched too, and keeps its text for the hits' context after the build.
TEST(XMLBookIndex, ABookWithoutACoverPageIndexesItsPageZero)
{
    // With one page the list of page texts is cut to nothing and only page 0 goes in. With three,
    // page 0 is "Chapter one", page 1 "second" and page 2 "third", so the number of added pages
    // equals the count in both rounds.
    for (const quint64 count : {1u, 3u}) {
        SCOPED_TRACE(count);
        XmlFakeDoc doc;
        TestBook book(&doc);
        book.setPageCount(count);
        book.setDOMdocument(domFromJson(R"({"pageTexts": ["second", "third"], "firstPageText": "Chapter one"})"));
        EXPECT_EQ(book.firstPageText(), QStringLiteral("Chapter one"));
        XmlFakeWorker worker;
        EXPECT_TRUE(book.searchWorkerBuildIndex(&worker, [] { return false; }));
        ASSERT_EQ(worker.added.size(), qsizetype(count));
        EXPECT_EQ(worker.added[0], qMakePair(QStringLiteral("opeb://42/jfrag_wf_page-0"), QStringLiteral("Chapter one")));
        if (count == 3)
            EXPECT_EQ(worker.added[2], qMakePair(QStringLiteral("opeb://42/jfrag_wf_page-2"), QStringLiteral("third")));
        EXPECT_TRUE(book.rawRequests.isEmpty());
        EXPECT_EQ(book.firstPageText(), QStringLiteral("Chapter one"));
    }
    // A cover page has no text of its own.
    XmlFakeDoc doc;
    TestBook book(&doc);
    book.setPageCount(3);
    book.setDOMdocument(domFromJson(R"({"pageTexts": ["a", "b"], "firstPageText": null})"));
    // A JSON null becomes a null string, which marks the page as a cover rather than as a first
    // page that is empty.
    EXPECT_TRUE(book.firstPageText().isNull());
}

TEST(XMLBookIndex, SinglePageBookIndexesNothing)
{
    XmlFakeDoc doc;
    TestBook book(&doc);
    book.setPageCount(1);
    XmlFakeWorker worker;
    // An empty function as the cancel check means that the build is not cancelled. Having nothing
    // to index still counts as success.
    EXPECT_TRUE(book.searchWorkerBuildIndex(&worker, {}));
    EXPECT_TRUE(worker.added.isEmpty());
    EXPECT_TRUE(book.rawRequests.isEmpty());
}

TEST(XMLBookIndex, OrgModeCapsOnlyTheIndex)
{
    XmlFakeDoc doc;
    TestBook book(&doc);
    book.setXMLOrgMode(true);
    book.setPageCount(5000);
    // 2999 and 3000 lie on either side of the cap. Both have raw data, so only the cap can keep
    // page 3000 out.
    for (int n : {0, 2999, 3000, 4999})
        book.raw.insert(XMLBook::pagePath(n), QByteArray("<body>topic ") + QByteArray::number(n) + "</body>");
    XmlFakeWorker worker;
    EXPECT_TRUE(book.searchWorkerBuildIndex(&worker, {}));
    // Topic pages count from 0: the first topic is searchable too.
    EXPECT_EQ(book.rawRequests.size(), 3000);
    // Every page below the cap is asked for, but those without raw data are skipped and do not end
    // the build, which is why two of 3000 go in.
    EXPECT_EQ(book.rawRequests.first(), QStringLiteral("/jfrag_wf_page-0"));
    EXPECT_EQ(book.rawRequests.last(), QStringLiteral("/jfrag_wf_page-2999"));
    ASSERT_EQ(worker.added.size(), 2);
    EXPECT_EQ(worker.added.first(), qMakePair(QStringLiteral("opeb://42/jfrag_wf_page-0"), QStringLiteral("topic 0")));
    EXPECT_EQ(worker.added.last().second, QStringLiteral("topic 2999"));
    // The views still see every page.
    EXPECT_EQ(book.pageCount(), 5000u);
}

TEST(XMLBookIndex, CancellationStopsAfterThePage)
{
    XmlFakeDoc doc;
    TestBook book(&doc);
    book.setPageCount(6);
    book.setDOMdocument(domWithTexts({"a", "b", "c", "d", "e"}));
    XmlFakeWorker worker;
    // The check turns true once "b" is in, so pages 3 to 5 stay out and the result is false. The
    // page texts are released on this way out too.
    EXPECT_FALSE(book.searchWorkerBuildIndex(&worker, [&] { return worker.added.size() >= 2; }));
    EXPECT_EQ(worker.added.size(), 2);
    EXPECT_TRUE(book.pageContents().isEmpty());
}

TEST(XMLBookIndex, WorksOnItsOwnCopyOfThePageTexts)
{
    XmlFakeDoc doc;
    TestBook book(&doc);
    book.setPageCount(4);
    book.setDOMdocument(domWithTexts({"old 1", "old 2", "old 3"}));
    XmlFakeWorker worker;
    // While the first page goes in, the interface thread lays the book out
    // again and hands over new texts.
    worker.onAdd = [&] {
        // Only the first page triggers the change, otherwise each page would hand the texts over
        // again. The setters run inside the build call on the same thread, so a build that held a
        // plain lock during the add, and setters that took it, would hang here.
        if (worker.added.size() == 1) {
            book.releaseDOMdocument();
            book.setPageCount(3);
            book.setDOMdocument(domWithTexts({"new 1", "new 2"}));
        }
    };
    EXPECT_TRUE(book.searchWorkerBuildIndex(&worker, {}));
    // The page count is copied along with the texts: the old count of 4 gives three pages, where
    // the new count of 3 would give two.
    ASSERT_EQ(worker.added.size(), 3);
    EXPECT_EQ(worker.added[1].second, QStringLiteral("old 2"));
    EXPECT_EQ(worker.added[2].second, QStringLiteral("old 3"));
    // The newer texts wait for their own build.
    EXPECT_EQ(book.pageContents(), (QStringList{"new 1", "new 2"}));
}

TEST(XMLBookIndex, BuildOnAnotherThreadWhileTheBookChanges)
{
    XmlFakeDoc doc;
    TestBook book(&doc);
    book.setPageCount(400);
    QStringList texts;
    // Page n gets the text "page n", so that the loop at the end can tell whether a text went in
    // under the wrong page.
    for (int i = 1; i < 400; ++i)
        texts << QStringLiteral("page %1").arg(i);
    const auto dom = domWithTexts(texts);
    book.setDOMdocument(dom);
    book.prepareSearchIndex(QVariant());

    XmlFakeWorker worker;
    std::atomic<bool> done{false};
    std::atomic<int> rounds{0};
    // The index thread waits after its first page until the book has
    // changed at least once, so the two always overlap.
    worker.onAdd = [&] {
        // The wait is bounded, so a main loop that never gets to run makes the test slow or fail
        // but cannot hang it.
        for (int spins = 0; rounds.load() == 0 && spins < 100000; ++spins)
            std::this_thread::yield();
    };
    bool result = false;
    std::thread index([&] {
        // A plain bool is enough for result: it is written before the thread ends and read after
        // join.
        result = book.searchWorkerBuildIndex(&worker, {});
        done = true;
    });
    while (!done) {
        book.setDOMdocument(dom);
        book.releaseDOMdocument();
        // The same values are set again and again, so the only difference the build can meet is
        // whether the texts are there. Raw data is no way round that, as this book has none.
        book.setXMLOrgMode(false);
        book.setPageCount(400);
        book.setCurrentEncoding(QStringLiteral("UTF-8"));
        ++rounds;
    }
    // Must come before the checks: worker.added and result belong to the index thread until it has
    // ended.
    index.join();
    worker.onAdd = {};
    EXPECT_TRUE(result);
    // One consistent copy: every page or (texts dropped just then) none.
    EXPECT_TRUE(worker.added.size() == 399 || worker.added.isEmpty()) << worker.added.size();
    // Compares the number after the last hyphen of the URL with the one after the last space of
    // the text, such as "7" from "page-7" and from "page 7".
    for (const auto& [url, text] : worker.added)
        EXPECT_EQ(url.section(QLatin1Char('-'), -1), text.section(QLatin1Char(' '), -1));
    EXPECT_GT(rounds, 0);
}

// The order of decoding matters: first the encoding of the book, then UTF-8, then Latin-1, which
// accepts any bytes. The charset example shows that the page's own word is not taken: its two
// bytes would be two characters in ISO-8859-1 but come out as one letter. In the block example the
// line break with its spaces becomes one space, br and the end of a block become a new line, " two
// " is trimmed, and no new line is left at the end.
TEST(XMLBookIndex, PageTextFromHTML)
{
    EXPECT_TRUE(XMLBook::indexTextFromHTML(QByteArray(), QStringLiteral("UTF-8")).isNull());
    EXPECT_EQ(XMLBook::indexTextFromHTML("<p>Caf\xc3\xa9 &amp; cr&egrave;me</p>", QStringLiteral("UTF-8")),
              QString::fromUtf8("Caf\xc3\xa9 & cr\xc3\xa8me"));
    // Not valid in the book's encoding nor UTF-8: read as Latin-1.
    EXPECT_EQ(XMLBook::indexTextFromHTML("<body>caf\xe9</body>", QStringLiteral("UTF-8")),
              QString::fromUtf8("caf\xc3\xa9"));
    // These bytes are read in the book's encoding, one letter a byte, so six bytes give six
    // letters.
    EXPECT_EQ(XMLBook::indexTextFromHTML("<body>\xcf\xf0\xe8\xe2\xe5\xf2</body>", QStringLiteral("windows-1251")),
              QString::fromUtf8("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"));
    // A declared charset of the page does not override the book's.
    EXPECT_EQ(XMLBook::indexTextFromHTML("<head><meta charset=\"iso-8859-1\"></head><body>\xc3\xa9</body>",
                                         QStringLiteral("UTF-8")),
              QString::fromUtf8("\xc3\xa9"));
    // The title stands in only when there is no body text; the page with the title "T" in the
    // index test above goes in without it.
    EXPECT_EQ(XMLBook::indexTextFromHTML("<html><head><title>Only a title</title></head></html>",
                                         QStringLiteral("UTF-8")),
              QStringLiteral("Only a title"));
    // An unknown encoding name and unclosed tags are no reason to give up the page.
    EXPECT_EQ(XMLBook::indexTextFromHTML("<body><p>unclosed <i>tags", QStringLiteral("no-such-encoding")),
              QStringLiteral("unclosed tags"));
    // Blocks end their lines, so that the words of two never run together;
    // the source's white space is one space; scripts and styles are no text.
    EXPECT_EQ(XMLBook::indexTextFromHTML("<body><h1>Topic 4</h1><p>orgword4\r\n   next<br>line</p>"
                                         "<script>var hidden = 1;</script><style>p { x: y }</style>"
                                         "<ul><li>one</li><li> two </li></ul>tail</body>",
                                         QStringLiteral("UTF-8")),
              QStringLiteral("Topic 4\norgword4 next\nline\none\ntwo\ntail"));
    // Text right before a block, as old HTML pages write paragraphs, ends its line too.
    EXPECT_EQ(XMLBook::indexTextFromHTML("<body>the help of others.<p>For example<div>a cell</div>end</body>",
                                         QStringLiteral("UTF-8"))
                  .toStdString(),
              "the help of others.\nFor example\na cell\nend");
    // Outside entities are never fetched.
    const QString hostile = XMLBook::indexTextFromHTML(
        "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><body>&e;ok</body>", QStringLiteral("UTF-8"));
    // Looks only for the contents of the outside file. What becomes of the entity itself is left
    // open, so the test does not compare the whole text.
    EXPECT_FALSE(hostile.contains(QLatin1String("root:")));
}

// ---- hits ----

TEST(XMLBookIndex, HitsBecomeSelectionsOnTheirPage)
{
    XmlFakeDoc doc;
    TestBook book(&doc);
    // The test sets no page count, so the page number comes from the URL alone and is not held
    // against the size of the book.
    auto hit = book.searchWorkerDoSearch(QStringLiteral("opeb://42/jfrag_wf_page-7"), QStringLiteral("whale"),
                                         {QStringLiteral("whale")}, 2.0f);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->pageIdx(), 7);
    // The URL changes on the way: the host is now the fingerprint instead of the item id, and the
    // page is a fragment instead of a path.
    EXPECT_EQ(hit->url().toString(), QStringLiteral("opeb://%1/#_wf_page-7").arg(doc.fingerprint));
    EXPECT_EQ(hit->string(), QStringLiteral("whale"));
    EXPECT_EQ(hit->wordsString(), QStringLiteral("whale"));
    EXPECT_FLOAT_EQ(hit->score(), 2.0f);

    // A path that is not a page path, or has no number, gives no hit instead of a selection on
    // some default page.
    EXPECT_EQ(book.searchWorkerDoSearch(QStringLiteral("opeb://42/chapter.html"), QString(), {}, 1.0f), nullptr);
    EXPECT_EQ(book.searchWorkerDoSearch(QStringLiteral("opeb://42/jfrag_wf_page-x"), QString(), {}, 1.0f), nullptr);
}

// ---- contents pages from the laid-out page ----

// Page ids as the page scripts report them: ids and names of elements with
// the id of the page element holding them ("" when none does).
const char* kLaidOutBook = R"({
  "pageTexts": ["p1", "p2"],
  "coverSrc": "cover.jpg",
  "ids": {"wf_bookcover": "", "ch1.htmlsec2": "wf_bp_12", "sec3": "wf_bp_14", "ch2.html": "wf_bp_20",
          "wf_bp_30": "wf_bp_30", "outside": "", "broken": "wf_bp_x"},
  "names": {"ch1.html": "wf_bp_10", "both": "wf_bp_5"}
})";

TEST(XMLBookContents, AnchorsToPages)
{
    XmlFakeDoc doc;
    TestBook book(&doc);
    const BookDOMSnapshot dom = domFromJson(kLaidOutBook);
    struct Case {
        const char* anchor;
        qint64 page;
    } cases[] = {
        {"ch1.htmlsec2", 12},   // the id itself
        {"ch1.html", 10},       // a file's anchor name
        {"wf_bp_30", 30},       // a page element is its own page
        {"outside", -1},        // in no page element
        {"missing", -1},
        {"broken", -1},
        {"ch9.htmlsec3", 14},   // id after the extension
        {"ch2.htmlmissing", 20},// the file part as an id
        // ".html" found something; ".htm" finds nothing and must not undo it.
        {"ch1.htmlnothing", 10},
    };
    // "ch9.htmlsec3" is neither an id nor a name, so the part after ".html" is tried: "sec3" is
    // held by wf_bp_14, page 14. For "ch2.htmlmissing" that part fails too and the file part
    // "ch2.html" gives 20. A holder without a number, as for "broken", gives -1.
    for (const Case& c : cases)
        EXPECT_EQ(book._getPageIndexForAnchor(QString::fromLatin1(c.anchor), dom), c.page) << c.anchor;
    EXPECT_EQ(book.getCoverImage(dom), QStringLiteral("cover.jpg"));
}

TEST(XMLBookContents, WalkGivesPagesUpToTheIndexTree)
{
    XmlFakeDoc doc;
    TestBook book(&doc);
    auto root = DocOutline::initWithName(QStringLiteral("Cover"), QStringLiteral("#wf_bookcover"));
    auto ch1 = DocOutline::initWithName(QStringLiteral("One"), QStringLiteral("#ch1.html"));
    auto sec = DocOutline::initWithName(QStringLiteral("Two"), QStringLiteral("epubbook.html#ch1.htmlsec2"));
    auto plain = DocOutline::initWithName(QStringLiteral("No anchor"), QStringLiteral("notes.html"));
    // An item whose URL has no "#" is left alone, so a page it already has must survive the walk.
    plain->setPageIndex(77);
    auto out = DocOutline::initWithName(QStringLiteral("Out"), QStringLiteral("#outside"));
    auto index = DocOutline::initWithName(QStringLiteral("Index"), QStringLiteral("#ch2.html"));
    index->setPageIndex(DocOutline::IndexTreeMark);
    auto term = DocOutline::initWithName(QStringLiteral("term"), QStringLiteral("#ch2.html"));
    index->appendChild(term);
    root->appendChild(ch1);
    // The item that finds no page stands before one that does, to show that a miss does not end
    // the walk.
    ch1->appendChild(out);
    ch1->appendChild(sec);
    root->appendChild(plain);
    root->appendChild(index);
    book.setOutlineRoot(root);

    book.finishLoadContent(domFromJson(kLaidOutBook));
    // The cover's id is known, but no page element holds it, so its item has no page.
    EXPECT_EQ(root->pageIndex(), -1);
    EXPECT_EQ(ch1->pageIndex(), 10);
    EXPECT_EQ(sec->pageIndex(), 12);
    EXPECT_EQ(plain->pageIndex(), 77);
    EXPECT_EQ(out->pageIndex(), -1);
    // The mark of the index tree is replaced when the walk reaches it, and the walk ends there.
    // Its child "term" points to "ch2.html" and would have got page 20 had the walk gone on.
    EXPECT_EQ(index->pageIndex(), DocOutline::PageIndexPassed);
    EXPECT_EQ(term->pageIndex(), -1);  // the walk stopped before the index

    auto sel = CDocSelection::initWithPageIdx(13, QString(), 1.0f);
    // The item is the last one that begins at or before the selection: for page 13 that is "Two"
    // on 12, later than "One" on 10, while "No anchor" on 77 is too far. Items on page -1 do not
    // count.
    EXPECT_EQ(book.outlineItemForSelection(sel.get()), sec.get());
    EXPECT_EQ(book.outlineItemForSelection(nullptr), nullptr);
}

// In org mode the page comes from the item's raw path through getPageIndexByFilePath. The snapshot
// is empty and one item has an anchor that leads nowhere, so neither can be the source of the
// pages.
TEST(XMLBookContents, OrgModeUsesTopicFiles)
{
    XmlFakeDoc doc;
    TestBook book(&doc);
    book.setXMLOrgMode(true);
    book.topicPages.insert(QStringLiteral("intro.htm"), 0);
    book.topicPages.insert(QStringLiteral("ch1.htm"), 1);
    auto root = DocOutline::init();
    auto a = DocOutline::initWithName(QStringLiteral("Intro"));
    a->setRawPath(QStringLiteral("intro.htm"));
    auto b = DocOutline::initWithName(QStringLiteral("One"), QStringLiteral("#whatever"));
    b->setRawPath(QStringLiteral("ch1.htm"));
    root->appendChild(a);
    root->appendChild(b);
    book.setOutlineRoot(root);
    book.getTocItemPages(BookDOMSnapshot());
    EXPECT_EQ(a->pageIndex(), 0);
    EXPECT_EQ(b->pageIndex(), 1);

    TestBook empty(&doc);
    empty.getTocItemPages(BookDOMSnapshot());  // no contents: nothing to do
}

TEST(BookDOM, SnapshotFromThePageScriptsAnswer)
{
    EXPECT_FALSE(BookDOMSnapshot::fromJson("not json").has_value());
    // Valid JSON is not enough: the answer must be an object. Within an object missing parts are
    // allowed, giving an empty list of texts and a null cover source.
    EXPECT_FALSE(BookDOMSnapshot::fromJson("[1, 2]").has_value());
    const auto dom = BookDOMSnapshot::fromJson(R"({"ids": {"a": "wf_bp_1"}, "names": {}})");
    ASSERT_TRUE(dom.has_value());
    EXPECT_TRUE(dom->bookPageTexts().isEmpty());
    EXPECT_TRUE(dom->coverImageSource().isNull());
    EXPECT_EQ(dom->pageIdOfElementWithId(QStringLiteral("a")), std::optional<QString>(QStringLiteral("wf_bp_1")));
    // Ids and names are looked up apart: "a" is known as an id and must not be found as a name.
    EXPECT_FALSE(dom->pageIdOfElementNamed(QStringLiteral("a")).has_value());
}

} // namespace
