// A book handed to the application opens as a tab whose document has read
// it: its page, outline and cover, and its row in the library. A book that
// cannot be read opens nothing and says why in an alert.
#include "app/CDocumentController.h"
#include "app/WrenfieldDoc.h"
#include "formats/COutline.h"
#include "formats/epub/EPUBDocument.h"
#include "library/Database.h"
#include "platform/Alerts.h"
#include "reader/CBookWindow.h"
#include "formats/fb2_fixtures.h"
#include "formats/mobi_fixtures.h"
#include "pdf/pdf_fixtures.h"
#include "support/LaunchedApp.h"
#include "support/TestEpubs.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QFile>
#include <gtest/gtest.h>

#include <optional>

namespace {

class OpeningInATab : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.emplace();
        books = app->folder("books");
        app->recordAlerts();
    }
    void TearDown() override { app.reset(); }

    std::optional<wftest::LaunchedApp> app;
    QString books;
};

} // namespace

TEST_F(OpeningInATab, AnEpubOpensAsATabThatHasReadTheBook)
{
    const QString path = books + "/Summer Tales.epub";
    ASSERT_TRUE(wftest::writeEpubBook(path));
    app->services()->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path));
    EXPECT_TRUE(app->alerts().isEmpty());

    auto* c = CDocumentController::sharedDocumentController();
    ASSERT_EQ(c->documentCount(), 1);
    auto* doc = qobject_cast<WrenfieldDoc*>(c->documents().first());
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->titleName(), "Summer Tales");
    ASSERT_NE(qobject_cast<CBookWindow*>(doc->window()), nullptr);

    wf::EPUBDocument* epub = doc->epubDoc();
    ASSERT_NE(epub, nullptr);
    EXPECT_TRUE(epub->bookContent().contains("Text of chapter 3"));
    EXPECT_EQ(epub->getHomePagePath(), "epubbook.xhtml#wf_bookcover");
    EXPECT_TRUE(epub->bookContent().contains("data-src=\"_wf_res_epub_cover.png\""));
    EXPECT_TRUE(epub->getDataFromInternalFile("_wf_res_epub_cover.png").value_or(QByteArray()).startsWith("\x89PNG"));
    ASSERT_NE(doc->tocSource(), nullptr);
    EXPECT_EQ(doc->tocSource()->rootChildrenCount(), 3);

    Database* db = Database::sharedDatabase();
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->getBookIdFromUrl(Database::storedURLString(QUrl::fromLocalFile(path))), doc->bookId());
    EXPECT_FALSE(doc->fingerPrint().isEmpty());
}

TEST_F(OpeningInATab, BooksThatCannotBeReadSayWhyInAnAlert)
{
    // An empty file is damaged, not protected.
    const QString empty = books + "/empty.epub";
    ASSERT_TRUE(wftest::writeFile(empty, QByteArray()));
    app->services()->openDocumentWithContentsOfURL(QUrl::fromLocalFile(empty));
    ASSERT_EQ(app->alerts().size(), 1);
    // The reason first, then what is wrong with the file in particular.
    EXPECT_TRUE(app->alerts().first().informativeText.startsWith(
        "This book cannot be read: its file is damaged or is not an EPUB book."))
        << app->alerts().first().informativeText.toStdString();
    EXPECT_TRUE(app->alerts().first().message.contains("empty.epub"));

    // A book whose reader has not come yet: the alert tells that it could
    // not be opened.
    const QString chm = books + "/help.chm";
    ASSERT_TRUE(wftest::writeFile(chm, "ITSF"));
    app->services()->openDocumentWithContentsOfURL(QUrl::fromLocalFile(chm));
    ASSERT_EQ(app->alerts().size(), 2);
    EXPECT_TRUE(app->alerts().last().message.contains("help.chm"));

    EXPECT_EQ(CDocumentController::sharedDocumentController()->documentCount(), 0);
    EXPECT_TRUE(CBookWindow::orderedWindows().isEmpty());
}

TEST_F(OpeningInATab, BooksReadInPartOpenAndSayWhatIsMissing)
{
    // A book cut short, a book whose text is made of entities of its own,
    // a PDF whose contents list has no end: each opens as a tab with what
    // could be read, and an alert names the book and says what is missing.
    const struct {
        QString fixture;
        const char* why;
    } partial[] = {
        {mobitest::fixture("truncated.azw3"), "cut short"},
        {fb2test::fixture("laughs.fb2"), "entities"},
        {pdftest::fixture("outline_loop.pdf"), "10,000"},
    };
    auto* controller = CDocumentController::sharedDocumentController();
    for (const auto& b : partial) {
        const QString name = QFileInfo(b.fixture).fileName();
        SCOPED_TRACE(name.toStdString());
        const QString path = books + "/" + name;
        ASSERT_TRUE(QFile::copy(b.fixture, path));
        const int tabs = controller->documentCount();
        app->alerts().clear();
        app->services()->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path));
        EXPECT_EQ(controller->documentCount(), tabs + 1);
        ASSERT_EQ(app->alerts().size(), 1) << app->alertTexts();
        EXPECT_TRUE(app->alerts().first().message.contains(name)) << app->alertTexts();
        EXPECT_TRUE(app->alerts().first().informativeText.contains(QLatin1String(b.why))) << app->alertTexts();
    }
}
