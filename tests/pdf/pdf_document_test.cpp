// The PDF reader: opening (damaged files, files that are no PDF, an empty
// page tree, the password of an encrypted file), the page-label table, the
// contents outline, links, find across pages, the file identifiers,
// thumbnails and the cover, and the link to the search worker.
#include "support/FakeBookDocument.h"
#include <gtest/gtest.h>

#include <QFile>
#include <QScopeGuard>

#include "formats/DocOutline.h"
#include "pdf/CPDFDocument.h"
#include "formats/search/WorkerDataSource.h"
#include "pdf_fixtures.h"
#include "platform/PasswordPrompt.h"
#include "platform/PdfOutlineWalk.h"

using namespace wf;
using pdftest::fixture;

namespace {

using FakeDoc = wftest::FakeBookDocument;

class FakeWorker : public ISearchWorker {
public:
    bool beginFindString(const QString&, int) override { return true; }
    bool isFinding() const override { return false; }
    bool cancelFindString(const QString&) override { return true; }
    void repairSearchIndex() override {}
    void prepareSearchIndex(const QVariant&) override {}
    bool openSearchIndex() override { return true; }
    void shouldQuit() override { ++quits; }
    bool indexAddDocumentWithText(const QString& url, const QString& text, bool) override
    {
        if (refuse)
            return false;
        added.append({url, text});
        return true;
    }

    int quits = 0;
    bool refuse = false;
    QList<std::pair<QString, QString>> added;
};

std::shared_ptr<CPDFDocument> open(FakeDoc& doc, const QString& name, Error* error = nullptr)
{
    return CPDFDocument::openBook(&doc, QUrl::fromLocalFile(fixture(name)), error);
}

QStringList outlineLines(const DocOutline* node, int depth = 0)
{
    QStringList lines;
    for (qsizetype i = 0; i < node->numberOfChildren(); ++i) {
        const DocOutline* child = node->childAtIndex(i);
        lines << QString(depth * 2, u' ') + child->label() + QStringLiteral(" @%1").arg(child->pageIndex());
        lines << outlineLines(child, depth + 1);
    }
    return lines;
}

struct PromptGuard {
    ~PromptGuard() { PasswordPrompt::setHandler({}); }
};

} // namespace

TEST(CPDFDocument, RefusesDamagedFilesAndFilesThatAreNoPDF)
{
    for (const char* name : {"damaged.pdf", "notpdf.pdf", "missing.pdf"}) {
        SCOPED_TRACE(name);
        FakeDoc doc;
        Error error;
        EXPECT_EQ(open(doc, QString::fromLatin1(name), &error), nullptr);
        EXPECT_EQ(error.domain, NSCocoaErrorDomain);
        EXPECT_EQ(error.code, 22);
        EXPECT_EQ(error.reason, QStringLiteral("Can't read from book content."));
    }
}

TEST(CPDFDocument, AnEmptyPageTreeAnswersWithoutUnderflow)
{
    FakeDoc doc;
    auto pdf = open(doc, QStringLiteral("empty.pdf"));
    ASSERT_TRUE(pdf);
    EXPECT_EQ(pdf->pageCount(), 0u);
    EXPECT_EQ(pdf->page(0), nullptr);
    EXPECT_EQ(pdf->page(-1), nullptr);
    EXPECT_EQ(pdf->indexForPageLabel(QStringLiteral("1")), 0);
    EXPECT_EQ(pdf->pageLabelAtIndex(0), QString());
    EXPECT_EQ(pdf->findSelection(QStringLiteral("a"), nullptr, CPDFDocument::CaseInsensitiveSearch), nullptr);
    EXPECT_TRUE(pdf->textPage(0).isEmpty());
    EXPECT_TRUE(pdf->links(3).isEmpty());
    EXPECT_EQ(pdf->outlineRoot()->numberOfChildren(), 0);
}

TEST(CPDFDocument, AsksForThePasswordUntilItIsRightOrCancelled)
{
    if (!pdftest::haveEncryptedFixture())
        GTEST_SKIP() << "qpdf is not installed";
    PromptGuard guard;
    QList<PasswordRequest> asked;
    QStringList answers{QStringLiteral("wrong"), QStringLiteral("secret")};
    PasswordPrompt::setHandler([&](const PasswordRequest& r) -> std::optional<QString> {
        asked.append(r);
        return answers.isEmpty() ? std::nullopt : std::optional<QString>(answers.takeFirst());
    });
    FakeDoc doc;
    auto pdf = open(doc, QStringLiteral("encrypted.pdf"));
    ASSERT_TRUE(pdf);
    EXPECT_EQ(pdf->pageCount(), 12u);
    EXPECT_EQ(pdf->pageLabelAtIndex(3), QStringLiteral("1"));
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0].attempt, 1);
    EXPECT_EQ(asked[1].attempt, 2);
    EXPECT_TRUE(asked[0].message.contains(QStringLiteral("encrypted.pdf")));
    EXPECT_NE(asked[0].informativeText, asked[1].informativeText);  // the second says it was wrong
    EXPECT_EQ(pdf->password(), QByteArray("secret"));
    EXPECT_EQ(pdf->textPage(4).find(QStringLiteral("cat"), 0, false).location,
              pdf->textPage(4).text().indexOf(QStringLiteral("cat")));

    // Cancelling gives the reading error.
    asked.clear();
    answers = {QStringLiteral("nope")};
    Error error;
    EXPECT_EQ(open(doc, QStringLiteral("encrypted.pdf"), &error), nullptr);
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(error.code, 22);
    EXPECT_EQ(error.reason, QStringLiteral("Can't read from book content."));
}

TEST(CPDFDocument, FindsPagesByTheirLabels)
{
    FakeDoc doc;
    auto book = open(doc, QStringLiteral("book.pdf"));
    ASSERT_TRUE(book);
    ASSERT_EQ(book->pageCount(), 12u);
    EXPECT_EQ(book->pageLabelAtIndex(0), QStringLiteral("i"));
    EXPECT_EQ(book->pageLabelAtIndex(2), QStringLiteral("iii"));
    EXPECT_EQ(book->pageLabelAtIndex(3), QStringLiteral("1"));
    EXPECT_EQ(book->pageLabelAtIndex(11), QStringLiteral("9"));
    auto layout = open(doc, QStringLiteral("layout.pdf"));
    ASSERT_TRUE(layout);
    // typed: where the go-to-page field leads; a number past the last page
    // leads to the last page, not back to the first.
    struct Case {
        CPDFDocument* pdf;
        const char* label;
        qint64 index;
        qint64 typed;
    } cases[] = {
        {book.get(), "ii", 1, 1},     {book.get(), "II", 1, 1},   {book.get(), "1", 3, 3},
        {book.get(), "2", 4, 4},      {book.get(), "9", 11, 11},  {book.get(), "10", 0, 11},
        {book.get(), "0", 0, 0},      {book.get(), "-3", 0, 0},   {book.get(), "xyz", 0, 0},
        {book.get(), " 4", 6, 6},     {book.get(), "5th", 7, 7},  {book.get(), "99999999999999999999", 0, 11},
        // Without labels the pages are numbered from 1.
        {layout.get(), "3", 2, 2},    {layout.get(), "4", 0, 2},  {layout.get(), "0", 0, 0},
        {layout.get(), "1", 0, 0},    {layout.get(), "99", 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.pdf->indexForPageLabel(QString::fromLatin1(c.label)), c.index);
        EXPECT_EQ(c.pdf->indexForTypedPage(QString::fromLatin1(c.label)), c.typed);
    }
    EXPECT_EQ(book->pageWithLabel(QStringLiteral("iii")), book->page(2));
}

TEST(CPDFDocument, ReadsTheOutlineAndTheLinks)
{
    FakeDoc doc;
    auto book = open(doc, QStringLiteral("book.pdf"));
    ASSERT_TRUE(book);
    EXPECT_EQ(outlineLines(book->outlineRoot().get()),
              QStringList({"Preface @0", "Chapter 1 @3", "  Section 1.1 @4", "  Section 1.2 @5", "Chapter 2 @7"}));
    auto hit = book->findSelection(QStringLiteral("cat"), nullptr, CPDFDocument::CaseInsensitiveSearch);
    ASSERT_TRUE(hit);
    EXPECT_EQ(book->outlineItemForSelection(hit.get())->label(), QStringLiteral("Section 1.1"));

    const QList<PDFLink> links = book->links(3);
    ASSERT_EQ(links.size(), 5);
    EXPECT_EQ(links[0].kind, PDFLink::GoToPage);
    EXPECT_EQ(links[0].page, 7);
    // The first link's box, /Rect [70 596 300 614], as shown (y down from 792).
    EXPECT_NEAR(links[0].rect.left(), 70, 0.01);
    EXPECT_NEAR(links[0].rect.top(), 792 - 614, 0.01);
    EXPECT_NEAR(links[0].rect.height(), 18, 0.01);
    const QStringList urls{"http://example.com/", "wfbook://localhost/0?pageidx=2", "file:///etc/passwd",
                           "javascript:alert(1)"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(links[1 + i].kind, PDFLink::URI);
        EXPECT_EQ(links[1 + i].url.toString(), urls[i]);
    }
    EXPECT_TRUE(book->links(0).isEmpty());
}

TEST(CPDFDocument, AnOutlineBeyondItsBoundsIsListedAsFarAsReadAndSaidToBeCut)
{
    // 10,050 entries chained into a loop, and 80 levels of one entry: each
    // is read only up to its bound (as many entries, as many levels), its
    // entries leading where they say, and the reader is told it was cut.
    // An outline within the bounds says nothing.
    FakeDoc doc;
    auto loop = open(doc, QStringLiteral("outline_loop.pdf"));
    ASSERT_TRUE(loop);
    const DocOutline* root = loop->outlineRoot().get();
    ASSERT_EQ(root->numberOfChildren(), PdfOutlineWalk::kMostEntries);
    EXPECT_EQ(root->childAtIndex(0)->label(), QStringLiteral("Entry 0"));
    EXPECT_EQ(root->childAtIndex(9999)->label(), QStringLiteral("Entry 9999"));
    EXPECT_EQ(root->childAtIndex(0)->pageIndex(), 0);
    EXPECT_EQ(root->childAtIndex(1)->pageIndex(), 1);
    EXPECT_NEAR(root->childAtIndex(1)->addData().toDouble(), 0.5, 0.001);  // half way down
    const IRealDocument::ReadingNotice notice = loop->readingNotice();
    EXPECT_TRUE(notice.message.contains(QLatin1String("outline_loop.pdf"))) << notice.message.toStdString();
    EXPECT_TRUE(notice.detail.contains(QLatin1String("10,000"))) << notice.detail.toStdString();

    auto deep = open(doc, QStringLiteral("outline_deep.pdf"));
    ASSERT_TRUE(deep);
    int levels = 0;
    for (const DocOutline* node = deep->outlineRoot().get(); node->numberOfChildren() > 0; node = node->childAtIndex(0))
        ++levels;
    EXPECT_EQ(levels, PdfOutlineWalk::kMostLevels);
    EXPECT_FALSE(deep->readingNotice().isEmpty());

    auto book = open(doc, QStringLiteral("book.pdf"));
    ASSERT_TRUE(book);
    EXPECT_EQ(book->outlineRoot()->numberOfChildren(), 3);
    EXPECT_TRUE(book->readingNotice().isEmpty());
}

TEST(CPDFDocument, FindsAcrossPagesBothWays)
{
    FakeDoc doc;
    auto book = open(doc, QStringLiteral("book.pdf"));
    ASSERT_TRUE(book);
    const int forward = CPDFDocument::CaseInsensitiveSearch;
    const int backward = CPDFDocument::CaseInsensitiveSearch | CPDFDocument::BackwardsSearch;
    // Page 4 holds "cat" four times in any case, page 5 once.
    QList<std::pair<qint64, QString>> hits;
    std::shared_ptr<CPDFSelection> at;
    while ((at = book->findSelection(QStringLiteral("cat"), at.get(), forward)))
        hits.append({at->pageIdx(), at->string()});
    EXPECT_EQ(hits, (QList<std::pair<qint64, QString>>{
                        {4, "cat"}, {4, "cat"}, {4, "CAT"}, {4, "Cat"}, {5, "cat"}}));
    // Backwards from the end: the last one first.
    at = book->findSelection(QStringLiteral("cat"), nullptr, backward);
    ASSERT_TRUE(at);
    EXPECT_EQ(at->pageIdx(), 5);
    at = book->findSelection(QStringLiteral("cat"), at.get(), backward);
    EXPECT_EQ(at->string(), QStringLiteral("Cat"));
    // Case kept, and within a range of pages.
    at = book->findSelection(QStringLiteral("CAT"), nullptr, 0);
    EXPECT_EQ(at->pageIdx(), 4);
    EXPECT_EQ(book->findSelection(QStringLiteral("cat"), nullptr, forward, 6, 11), nullptr);
    EXPECT_EQ(book->findAllOnPage(QStringLiteral("cat"), 4).size(), 4);
    // Reading order of hits.
    auto all = book->findAllOnPage(QStringLiteral("cat"), 4);
    EXPECT_TRUE(all[0]->isBeforeSelection(*all[1]));
    EXPECT_FALSE(all[1]->isBeforeSelection(*all[0]));
    EXPECT_FALSE(all[0]->isBeforeSelection(*all[0]));
    EXPECT_TRUE(all[3]->isBeforeSelection(*book->findAllOnPage(QStringLiteral("cat"), 5)[0]));
    // Bounds in page space: the hit's line is at y 660 (baseline), up from the bottom.
    const QRectF bounds = all[0]->boundsForPage(4);
    EXPECT_GT(bounds.top(), 650);
    EXPECT_LT(bounds.top(), 670);
    EXPECT_EQ(all[0]->contextString(), QStringLiteral(
        "Page 5 The quick brown fox jumps over the lazy dog on page 5. A cat and another cat sat here. CAT in capitals, "
        "and a Cat at the start."));
}

TEST(CPDFDocument, GivesTheFileIdentifiers)
{
    FakeDoc doc;
    auto book = open(doc, QStringLiteral("book.pdf"));
    auto layout = open(doc, QStringLiteral("layout.pdf"));
    ASSERT_TRUE(book && layout);
    EXPECT_EQ(book->fileIDStrings(QByteArray()),
              QStringList({"0123456789abcdef0123456789abcdef", "fedcba9876543210fedcba9876543210"}));
    // No identifier in the file: nothing from poppler, nothing in the trailer.
    QFile f(fixture("layout.pdf"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(layout->fileIDStrings(f.readAll()), std::nullopt);

    const QByteArray pad(3000, ' ');
    struct Case {
        QByteArray data;
        std::optional<QStringList> ids;
    } cases[] = {
        {pad + "trailer\n<< /ID [<AB01> <cd02>] >>\nstartxref\n9\n%%EOF\n", QStringList({"AB01", "cd02"})},
        {pad + "trailer << /Size 3 /ID[<a><b>] >>%%EOF", QStringList({"a", "b"})},
        {pad + "trailer\n<< /ID [<AB01>] >>\n%%EOF\n", std::nullopt},           // one identifier
        {pad + "trailer\n<< /Size 3 >>\n%%EOF\n", std::nullopt},                // no /ID
        {"trailer\n<< /ID [<a> <b>] >>\n" + pad + "%%EOF\n", std::nullopt},    // trailer too far from the end
        {pad + "trailer\n<< /ID [<a> <b>] >>\n%%EOF\n" + pad, std::nullopt},   // %%EOF not near the end
        {pad + "<< /ID [<a> <b>] >>\n%%EOF\n", std::nullopt},                   // no trailer
        {QByteArray(), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CPDFDocument::scanTrailerFileID(c.data), c.ids) << c.data.right(60).constData();
}

TEST(CPDFDocument, ThumbnailsAndTheCover)
{
    FakeDoc doc;
    auto layout = open(doc, QStringLiteral("layout.pdf"));
    ASSERT_TRUE(layout);
    // A portrait page: height 128, blur 4, the shadow 3 down; the card's
    // width keeps the page's proportion.
    const QImage portrait = layout->page(0)->thumbnailWithSize(128);
    EXPECT_EQ(portrait.height(), 128);
    EXPECT_EQ(portrait.width(), qRound((128.0 - 8) * 612 / 792 + 8));
    // The turned page is shown landscape: width 128.
    const QImage landscape = layout->page(1)->thumbnailWithSize(128);
    EXPECT_EQ(landscape.width(), 128);
    EXPECT_EQ(landscape.height(), qRound((128.0 - 8) * 612 / 792 + 8));
    // Without a shadow the card fills the image, and it is the page.
    const QImage plain = layout->thumbImageAtPage(nullptr, 2, 100);
    EXPECT_EQ(plain.size(), QSize(75, 100));
    EXPECT_EQ(QColor(plain.pixel(2, 2)), QColor(Qt::white));
    // The shadow falls below the card: darker under it than above it.
    EXPECT_LT(qAlpha(portrait.pixel(portrait.width() / 2, 0)),
              qAlpha(portrait.pixel(portrait.width() / 2, portrait.height() - 2)));

    const QImage cover = pdfCoverThumbnail(fixture("book.pdf"), QSize(200, 200));
    EXPECT_EQ(cover.height(), 200);
    EXPECT_NEAR(cover.width(), 200.0 * 612 / 792, 1.0);
    EXPECT_TRUE(pdfCoverThumbnail(fixture("damaged.pdf"), QSize(200, 200)).isNull());
    EXPECT_TRUE(pdfCoverThumbnail(fixture("empty.pdf"), QSize(200, 200)).isNull());
    if (pdftest::haveEncryptedFixture()) {
        EXPECT_TRUE(pdfCoverThumbnail(fixture("encrypted.pdf"), QSize(200, 200)).isNull());
    }
}

TEST(CPDFDocument, LinksItsPagesToTheSearchWorker)
{
    // The program's page texts, a fake worker.
    CPDFDocument::registerSearchWorkers();
    std::shared_ptr<ISearchWorkerDataSource> source;
    std::shared_ptr<FakeWorker> worker = std::make_shared<FakeWorker>();
    CPDFDocument::setSearchWorkerFactory([&](std::shared_ptr<ISearchWorkerDataSource> s, IBookDocumentServices*) {
        source = s;
        return worker;
    });
    const auto restore = qScopeGuard([] {
        CPDFDocument::setSearchWorkerFactory({});
        WorkerDataSource::setPageTextOpener({});
    });
    FakeDoc doc;
    auto book = open(doc, QStringLiteral("book.pdf"));
    ASSERT_TRUE(book && source);
    EXPECT_EQ(book->searchWorker(), worker.get());
    EXPECT_EQ(source->searchWorkerBuildIndexGetIndexName(), QStringLiteral("00112233445566778899aabbccddeeff-pdf.wfidx3"));

    // The index gets every page's text, named by the book id and the page.
    ASSERT_TRUE(source->searchWorkerBuildIndex(worker.get(), [] { return false; }));
    ASSERT_EQ(worker->added.size(), 12);
    EXPECT_EQ(worker->added[4].first, QStringLiteral("DOCPAGE:7/4"));
    EXPECT_TRUE(worker->added[4].second.startsWith(QStringLiteral("Page 5\n")));
    int calls = 0;
    EXPECT_FALSE(source->searchWorkerBuildIndex(worker.get(), [&] { return ++calls > 2; }));

    // Hits come back as pages.
    auto hit = source->searchWorkerDoSearch(QStringLiteral("DOCPAGE:7/4"), QStringLiteral("cat"), {"cat"}, 2.5f);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->pageIdx(), 4);
    EXPECT_EQ(hit->words(), QStringList{"cat"});
    for (const char* none : {"DOCPAGE:7", "opeb://7/x", "DOCPAGE:7/x", ""})
        EXPECT_EQ(source->searchWorkerDoSearch(QString::fromLatin1(none), {}, {}, 1), nullptr) << none;

    // Closing tells the book document the index is complete, and lets the worker go.
    source->searchWorkerBuildIndexDone(true);
    book->close();
    EXPECT_TRUE(doc.indexingOver);
    EXPECT_EQ(worker->quits, 1);
    EXPECT_EQ(book->searchWorker(), nullptr);
    book->close();
    EXPECT_EQ(worker->quits, 1);

    // An encrypted book is indexed with the password it was opened with;
    // a worker that misses pages fails the build.
    if (!pdftest::haveEncryptedFixture())
        return;
    PromptGuard guard;
    PasswordPrompt::setHandler([](const PasswordRequest&) -> std::optional<QString> { return "secret"; });
    auto locked = open(doc, QStringLiteral("encrypted.pdf"));
    ASSERT_TRUE(locked && source);
    worker->added.clear();
    ASSERT_TRUE(source->searchWorkerBuildIndex(worker.get(), [] { return false; }));
    ASSERT_EQ(worker->added.size(), 12);
    EXPECT_TRUE(worker->added[5].second.contains(QStringLiteral("One more cat")));
    worker->refuse = true;
    EXPECT_FALSE(source->searchWorkerBuildIndex(worker.get(), [] { return false; }));
    locked->close();
}
