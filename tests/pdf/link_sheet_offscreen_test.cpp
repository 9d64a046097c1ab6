// The link sheet of a book window: a link annotation set to a page of this
// book, to a web address, and to a page of another book of the library, and
// each followed; a link between books finds its book by fingerprint once the
// book's id no longer names it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QUrlQuery>

#include <optional>

#include "annotations/CPDFAnnotationLink.h"
#include "app/CDocumentController.h"
#include "app/IDocContentsViewController.h"
#include "app/WrenfieldDoc.h"
#include "library/Article.h"
#include "library/Database.h"
#include "pdf/CPDFDocument.h"
#include "pdf/CPDFView.h"
#include "pdf_fixtures.h"
#include "reader/CLinkSheetController.h"
#include "support/LaunchedApp.h"
#include "support/TestSupport.h"

namespace {

class LinkSheet : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.emplace();
        app->recordAlerts();
    }
    void TearDown() override { app.reset(); }

    WrenfieldDoc* open(const QString& name)
    {
        const QString path = app->folder("books") + "/" + name;
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(pdftest::fixture(name), path));
        app->services()->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path));
        auto* c = CDocumentController::sharedDocumentController();
        return c && c->documentCount() ? qobject_cast<WrenfieldDoc*>(c->documents().last()) : nullptr;
    }
    static CPDFView* viewOf(WrenfieldDoc* doc)
    {
        IDocContentsViewController* c = doc ? doc->docViewController() : nullptr;
        return c ? dynamic_cast<CPDFView*>(c->realView()) : nullptr;
    }
    // Edits the link: the window's sheet, open on it.
    static CLinkSheetController* edit(CPDFView* view, const std::shared_ptr<wf::CPDFAnnotation>& link)
    {
        view->_editAnnotation(link, true);
        auto* sheet = view->window()->findChild<CLinkSheetController*>();
        return sheet && sheet->isVisible() ? sheet : nullptr;
    }
    static void choose(CLinkSheetController* sheet, int type)
    {
        sheet->linkTypeGroup()->button(type)->click();
    }

    std::optional<wftest::LaunchedApp> app;
};

} // namespace

TEST(LinkSheetRules, WebAddressesAndLinksBetweenBooks)
{
    const struct {
        const char* typed;
        const char* written;
    } addresses[] = {
        {"example.org/a", "http://example.org/a"},
        {"  www.example.org ", "http://www.example.org"},
        {"https://example.org/a?b=1", "https://example.org/a?b=1"},
        {"ftp://example.org", "ftp://example.org"},
    };
    for (const auto& a : addresses)
        EXPECT_EQ(CLinkSheetController::webAddress(a.typed), a.written) << a.typed;

    // The label is all of the query after "page=", as readers of these links
    // take it; the fingerprint rides in the fragment.
    const QUrl url(CLinkSheetController::bookPageURL(12, QStringLiteral("iv & 5%"), QStringLiteral("abc123")));
    EXPECT_EQ(url.scheme(), "wfbook");
    EXPECT_EQ(url.path(), "/12");
    EXPECT_EQ(url.query(QUrl::FullyDecoded).mid(5), "iv & 5%");
    EXPECT_EQ(CLinkSheetController::pageLabelOfURL(url), "iv & 5%");
    EXPECT_EQ(CLinkSheetController::linkFingerprint(url), "abc123");
    EXPECT_EQ(CLinkSheetController::bookPageURL(0, "3"), "wfbook://localhost/0?page=3");
}

TEST_F(LinkSheet, SetsThePageTheAddressOrAnotherBooksPageAndEachIsFollowed)
{
    WrenfieldDoc* other = open("layout.pdf");
    WrenfieldDoc* doc = open("book.pdf");
    ASSERT_TRUE(other && doc);
    ASSERT_NE(other, doc);
    CPDFView* view = viewOf(doc);
    ASSERT_TRUE(view);
    auto* pdf = static_cast<wf::CPDFDocument*>(doc->pdfDoc());
    view->goToPageByIndex(2);  // "iii"
    auto made = view->addAnnotationWithType(wf::kLinkAnnotation, pdf->page(0), QRectF(100, 100, 120, 30));
    ASSERT_TRUE(made);
    auto* link = static_cast<wf::CPDFAnnotationLink*>(made.get());

    // A new link is offered the page being read, in this book.
    CLinkSheetController* sheet = edit(view, made);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->linkTypeGroup()->checkedId(), CLinkSheetController::PageLink);
    EXPECT_EQ(sheet->linkNotePageNr()->text(), "iii");
    EXPECT_EQ(sheet->linkBooksPopup()->itemText(0), "This book");
    EXPECT_NE(sheet->linkBooksPopup()->findText("layout"), -1);  // the other book is offered
    sheet->linkNotePageNr()->setText("2");
    sheet->accept();
    EXPECT_EQ(link->mouseUpAction().kind, wf::PDFLinkAction::GoTo);
    EXPECT_EQ(link->mouseUpAction().pageIndex, 4);
    EXPECT_TRUE(doc->undoManager()->canUndo());
    // A click on it with the text tool follows it.
    view->setToolMode(2);
    view->goToPageByIndex(0);
    const QPoint at = view->convertPointFromPage(made->bounds().center(), 0).toPoint();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(view->currentPageIndex(), 4u);

    // A web address, "http://" put in front.
    sheet = edit(view, made);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->linkNotePageNr()->text(), "2");  // its page, shown again
    choose(sheet, CLinkSheetController::WebLink);
    sheet->linkNoteURL()->setText("example.org/guide");
    sheet->accept();
    EXPECT_EQ(link->trueURL(), QUrl("http://example.org/guide"));

    // A page of the other book, chosen from the list.
    sheet = edit(view, made);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->linkTypeGroup()->checkedId(), CLinkSheetController::WebLink);
    EXPECT_EQ(sheet->linkNoteURL()->text(), "http://example.org/guide");
    choose(sheet, CLinkSheetController::PageLink);
    const int row = sheet->linkBooksPopup()->findText("layout");
    ASSERT_GE(row, 0);
    sheet->linkBooksPopup()->setCurrentIndex(row);
    sheet->changeLinkNoteBook(row);
    sheet->linkNotePageNr()->setText("3");
    sheet->accept();
    const QUrl between = link->trueURL();
    EXPECT_EQ(between.scheme(), "wfbook");
    EXPECT_EQ(between.path(), QStringLiteral("/%1").arg(other->bookId()));
    EXPECT_EQ(CLinkSheetController::pageLabelOfURL(between), "3");
    EXPECT_EQ(CLinkSheetController::linkFingerprint(between), other->fingerPrint());
    // Kept in the book's notes as written, and labelled with the other book.
    EXPECT_EQ(link->noteProperties().value("actionURL").toString(), between.toString());
    EXPECT_TRUE(link->contents().startsWith("layout / ")) << link->contents().toStdString();

    // Edited again, the sheet names that book first.
    sheet = edit(view, made);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->linkBooksPopup()->itemText(0), "layout");
    EXPECT_EQ(sheet->linkBooksPopup()->itemText(1), "This book");
    sheet->reject();
    EXPECT_EQ(link->trueURL(), between);  // a cancel changes a set link in nothing

    // Followed: the other book shows at its page.
    auto* otherView = viewOf(other);
    ASSERT_TRUE(otherView);
    otherView->goToPageByIndex(0);
    app->services()->openDocumentWithContentsOfURL2(between);
    EXPECT_EQ(CDocumentController::sharedDocumentController()->documentCount(), 2);
    EXPECT_EQ(otherView->currentPageIndex(), 2u);
    // ... also when its id names no book any more: by its fingerprint.
    otherView->goToPageByIndex(0);
    QUrl stale = between;
    stale.setPath(QStringLiteral("/987654"));
    app->services()->openDocumentWithContentsOfURL2(stale);
    EXPECT_EQ(CDocumentController::sharedDocumentController()->documentCount(), 2);
    EXPECT_EQ(otherView->currentPageIndex(), 2u);
}

TEST_F(LinkSheet, ANewLinkLeftWithCancelLeadsToThePageBeingRead)
{
    WrenfieldDoc* doc = open("book.pdf");
    CPDFView* view = viewOf(doc);
    ASSERT_TRUE(view);
    auto* pdf = static_cast<wf::CPDFDocument*>(doc->pdfDoc());
    view->goToPageByIndex(5);
    auto made = view->addAnnotationWithType(wf::kLinkAnnotation, pdf->page(5), QRectF(100, 100, 120, 30));
    ASSERT_TRUE(made);
    CLinkSheetController* sheet = edit(view, made);
    ASSERT_TRUE(sheet);
    sheet->reject();
    auto* link = static_cast<wf::CPDFAnnotationLink*>(made.get());
    EXPECT_EQ(link->mouseUpAction().kind, wf::PDFLinkAction::GoTo);
    EXPECT_EQ(link->mouseUpAction().pageIndex, 5);
}

// The sheet offers every book of the library, open or not; books of one
// title are told apart by their files' names, and the one chosen is the one
// the link leads to.
TEST_F(LinkSheet, OffersTheLibrarysBooksAndTellsBooksOfOneTitleApart)
{
    Database* db = Database::sharedDatabase();
    ASSERT_TRUE(db);
    QList<Article*> guides;
    for (const char* name : {"guide-1998.pdf", "guide-2004.pdf"}) {
        const QString path = app->folder("books") + "/" + name;
        ASSERT_TRUE(QFile::copy(pdftest::fixture("layout.pdf"), path));
        Article* guide = db->ensuredRecordForBookUrl(QUrl::fromLocalFile(path));
        ASSERT_TRUE(guide);
        db->updateArticleTitle(guide, "Field Guide");
        guides.append(guide);
    }
    WrenfieldDoc* doc = open("book.pdf");
    CPDFView* view = viewOf(doc);
    ASSERT_TRUE(view);
    auto* pdf = static_cast<wf::CPDFDocument*>(doc->pdfDoc());
    auto made = view->addAnnotationWithType(wf::kLinkAnnotation, pdf->page(0), QRectF(100, 100, 120, 30));
    ASSERT_TRUE(made);
    CLinkSheetController* sheet = edit(view, made);
    ASSERT_TRUE(sheet);
    QComboBox* books = sheet->linkBooksPopup();
    const int older = books->findText(QStringLiteral("Field Guide \u2014 guide-1998.pdf"));
    const int newer = books->findText(QStringLiteral("Field Guide \u2014 guide-2004.pdf"));
    ASSERT_GE(older, 0);
    ASSERT_GE(newer, 0);
    EXPECT_EQ(books->findText(QStringLiteral("book")), -1);  // the book itself is "This book"
    choose(sheet, CLinkSheetController::PageLink);
    books->setCurrentIndex(newer);
    sheet->changeLinkNoteBook(newer);
    sheet->linkNotePageNr()->setText("2");
    sheet->accept();
    auto* link = static_cast<wf::CPDFAnnotationLink*>(made.get());
    EXPECT_EQ(link->trueURL().path(), QStringLiteral("/%1").arg(guides.at(1)->itemId()));
    EXPECT_EQ(CLinkSheetController::pageLabelOfURL(link->trueURL()), "2");
}
