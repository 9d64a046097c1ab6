// Some pages of a PDF written as a PDF of their own: the pages keep their
// text, the outline keeps the entries that still lead somewhere, and the
// destination is replaced in one piece or not at all.
#include "platform/PdfPages.h"
#include "support/PdfOutlineRead.h"
#include "support/TestPdfs.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <poppler-qt6.h>

#include <memory>

namespace {

using wftest::Outline;
using wftest::outlineOf;

// Gives one string for each page, its words joined by single blanks; a page without words gives an
// empty string, so an index in the list stays the page's index.
QStringList pageTexts(Poppler::Document& doc)
{
    QStringList texts;
    // Word by word: the words of turned pages are read too.
    for (int i = 0; i < doc.numPages(); ++i) {
        QStringList words;
        for (const auto& box : doc.page(i)->textList())
            words.append(box->text());
        texts.append(words.join(' '));
    }
    return texts;
}

// Each test works in a temporary folder of its own, removed with its files when the fixture goes.
class PdfPagesTest : public ::testing::Test {
protected:
    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }
    QTemporaryDir dir;
};

} // namespace

TEST_F(PdfPagesTest, SelectedPagesKeepTheirTextAndTheOutlineThatLeadsToThem)
{
    // Pages count from 0 here, while the text on them counts from 1: A.1 leads to page 1, which
    // reads "Page 2".
    const std::vector<wftest::PdfOutlineEntry> outline = {
        {"Chapter A", 0, {{"A.1", 1, {}}}},
        {"Chapter B", 3, {{"B.1", 4, {}}, {"B.2", 5, {}}}},
        {"Chapter C", 2, {}},
    };
    ASSERT_TRUE(wftest::writeTestPdf(path("book.pdf"), 6, outline));
    wf::Error error;
    // The pages are asked for out of order but written in the book's order: 1, 3 and 4 become 0, 1
    // and 2.
    ASSERT_TRUE(wf::PdfPages::writePages(path("book.pdf"), {4, 1, 3}, path("pages.pdf"), &error)) << error.reason.toStdString();

    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(path("pages.pdf"));
    ASSERT_TRUE(doc);
    EXPECT_EQ(pageTexts(*doc), (QStringList{"Page 2", "Page 4", "Page 5"}));
    // Chapter A's page went but A.1's stayed: the chapter stays, leading nowhere.
    const QList<Outline> expected = {
        {"Chapter A", -1, {{"A.1", 0, {}}}},
        {"Chapter B", 1, {{"B.1", 2, {}}}},
    };
    // Chapter B moves from page 3 to 1 and B.1 from 4 to 2. B.2 and Chapter C lost their pages and
    // have no children to keep them, so they go.
    EXPECT_EQ(outlineOf(doc->outline()), expected);
}

TEST_F(PdfPagesTest, PagesOutsideTheDocumentOrRepeatedAreLeftOut)
{
    ASSERT_TRUE(wftest::writeTestPdf(path("book.pdf"), 5));
    wf::Error error;
    // 99 and -1 are outside the five pages and the second 4 is a repeat, which leaves 0 and 4. Bad
    // numbers don't fail the call as long as one page remains.
    ASSERT_TRUE(wf::PdfPages::writePages(path("book.pdf"), {4, 4, 99, -1, 0}, path("pages.pdf"), &error));
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(path("pages.pdf"));
    ASSERT_TRUE(doc);
    EXPECT_EQ(pageTexts(*doc), (QStringList{"Page 1", "Page 5"}));
    EXPECT_EQ(wf::PdfPages::pageCount(path("pages.pdf")), 2);
}

TEST_F(PdfPagesTest, AFailedWriteLeavesTheDestinationAsItWas)
{
    ASSERT_TRUE(wftest::writeTestPdf(path("book.pdf"), 3));
    // Not a PDF on purpose: the bytes only have to be the same after each failed write.
    ASSERT_TRUE(wftest::writeFile(path("keep.pdf"), "what was there"));
    // Starts with a proper header, but its only object never ends and no table or trailer follows.
    ASSERT_TRUE(wftest::writeFile(path("broken.pdf"), QByteArray("%PDF-1.4\n1 0 obj << /Kids [") + QByteArray(300, 'x')));

    // The three fail for different reasons: a sound book with none of the asked pages, a source
    // that can't be parsed, and a source that isn't there.
    const struct {
        const char* what;
        const char* source;
        QList<qint64> pages;
    } cases[] = {
        {"no page of the book", "book.pdf", {7, 8}},
        {"a damaged file", "broken.pdf", {0}},
        {"no file", "missing.pdf", {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, so an error left by the case before can't satisfy the checks.
        wf::Error error;
        EXPECT_FALSE(wf::PdfPages::writePages(path(c.source), c.pages, path("keep.pdf"), &error));
        EXPECT_EQ(error.domain, wf::NSCocoaErrorDomain);
        EXPECT_EQ(error.code, 512);
        EXPECT_FALSE(error.reason.isEmpty());
        EXPECT_EQ(wftest::readFile(path("keep.pdf")), "what was there");
    }
    // The three are book.pdf, keep.pdf and broken.pdf; missing.pdf was never made.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3);  // no temporary file left behind
}

TEST_F(PdfPagesTest, AnOutlineThatLeadsBackIntoItselfIsReadOnce)
{
    const std::vector<wftest::PdfOutlineEntry> outline = {{"One", 0, {}}, {"Two", 1, {}}};
    // The last argument makes the outline lead back into itself. Reading it has to end, with each
    // entry listed once.
    ASSERT_TRUE(wftest::writeTestPdf(path("loop.pdf"), 2, outline, {}, true));
    wf::Error error;
    ASSERT_TRUE(wf::PdfPages::writePages(path("loop.pdf"), {0, 1}, path("pages.pdf"), &error));
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(path("pages.pdf"));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->numPages(), 2);
    const QList<Outline> expected = {{"One", 0, {}}, {"Two", 1, {}}};
    EXPECT_EQ(outlineOf(doc->outline()), expected);
}

TEST_F(PdfPagesTest, OutlineEntriesLeadingByActionOrByNameFollowTheirPages)
{
    QProcess make;
    make.start("python3", {WF_SOURCE_DIR "/tests/fixtures/make_pdf_seeds.py", dir.path()});
    // waitForFinished is also false when python3 can't be started, and the exit code is then not
    // looked at.
    ASSERT_TRUE(make.waitForFinished(30000) && make.exitCode() == 0);
    wf::Error error;
    // Pages 1 and 2 become 0 and 1, which is where "Two" and "Three" have to lead below.
    ASSERT_TRUE(wf::PdfPages::writePages(path("book.pdf"), {1, 2}, path("pages.pdf"), &error));
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(path("pages.pdf"));
    ASSERT_TRUE(doc);
    EXPECT_EQ(pageTexts(*doc), (QStringList{"Page 2", "Page 3"}));
    // The document's title has to come along with the pages.
    EXPECT_EQ(doc->info("Title"), "Seed Book");
    // "One" lost its page but keeps "Three", which a name led to; "Two" was a GoTo.
    const QList<Outline> expected = {{"One", -1, {{"Three", 1, {}}}}, {"Two", 0, {}}};
    EXPECT_EQ(outlineOf(doc->outline()), expected);

    // With all three pages kept no entry is lost for want of a page, so the two at the top level
    // show that the loop neither repeats nor drops any there.
    ASSERT_TRUE(wf::PdfPages::writePages(path("looping-outline.pdf"), {0, 1, 2}, path("all.pdf"), &error));
    doc = Poppler::Document::load(path("all.pdf"));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->numPages(), 3);
    EXPECT_EQ(doc->outline().size(), 2);
}
