// The sidebar's annotation list: the generators of PDF and web books list
// each kind under its page as the kind filters say, and in an open PDF book
// the list follows the page (new, moved, edited, removed, undone) while
// deleting from the list is one undo step of the book, as on the page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTextEdit>
#include <QMenu>
#include <QPrinter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include "annotations/AnnotationOutline.h"
#include "annotations/CPDFAnnotationFreeText.h"
#include "annotations/CPDFAnnotationInk.h"
#include "annotations/CPDFAnnotationLine.h"
#include "annotations/CPDFAnnotationLink.h"
#include "annotations/CPDFAnnotationMarkup.h"
#include "annotations/CPDFAnnotationNote.h"
#include "annotations/CPDFAnnotationShapes.h"
#include "annotations/CXMLAnnotation.h"
#include "annotations/NotesStore.h"
#include "app/CDocumentController.h"
#include "app/IDocContentsViewController.h"
#include "app/WrenfieldDoc.h"
#include "formats/COutline.h"
#include "foundation/RTFText.h"
#include "pdf/CPDFAnnotationsGenerator.h"
#include "pdf/CPDFDocument.h"
#include "pdf/CPDFPage.h"
#include "pdf/CPDFView.h"
#include "pdf/PDFContentSession.h"
#include "pdf_fixtures.h"
#include "pdf_opened_book.h"
#include "platform/UndoManager.h"
#include "reader/AnnotationListController.h"
#include "reader/CAnnotationOutlineView.h"
#include "reader/CXMLAnnotationsGenerator.h"
#include "reader/NotesPrinting.h"
#include "support/FakeBookDocument.h"
#include "support/LaunchedApp.h"
#include "support/PdfText.h"
#include "support/TestSupport.h"

using namespace wf;

namespace {

// "group: kind kind | group: kind" of a source's tree.
QString kindsOf(const COutline& source)
{
    QStringList groups;
    for (const auto& group : source.getRootOutline()->children()) {
        QStringList kinds;
        for (const auto& item : group->children())
            kinds << QString::number(item->annotation() ? item->annotation()->annoteMode() : 0);
        groups << group->label() + ": " + kinds.join(' ');
    }
    return groups.join(" | ");
}

QRectF wholePage(CPDFPage* page)
{
    return page->annotationPageBounds();
}

TEST(AnnotationGenerators, PDFPagesListTheirKindsByTheFilters)
{
    wftest::FakeBookDocument services;
    services.fingerprint = QStringLiteral("ab");
    auto doc = CPDFDocument::openBook(&services, QUrl::fromLocalFile(pdftest::fixture("book.pdf")), nullptr);
    ASSERT_TRUE(doc);
    const QRectF small(100, 100, 60, 40);
    auto line = std::make_shared<CPDFAnnotationLine>(small);
    line->setContents("a line");
    doc->page(0)->addAnnotation(line);
    // Empty contents: a box shows the text under it, a note shows nothing.
    auto square = std::make_shared<CPDFAnnotationSquare>(wholePage(doc->page(0)));
    doc->page(0)->addAnnotation(square);
    doc->page(1)->addAnnotation(std::make_shared<CPDFAnnotationNote>(small));
    auto highlight = std::make_shared<CPDFAnnotationMarkup>(wholePage(doc->page(1)), 0, nullptr);
    doc->page(1)->addAnnotation(highlight);
    auto link = std::make_shared<CPDFAnnotationLink>(small);
    doc->page(3)->addAnnotation(link);
    link->setMouseUpAction(PDFLinkAction{PDFLinkAction::GoTo, QUrl(), 7, QPointF()});
    auto text = std::make_shared<CPDFAnnotationFreeText>(small);
    text->setContents("typed");
    doc->page(3)->addAnnotation(text);
    doc->page(5)->addAnnotation(std::make_shared<CPDFAnnotationInk>(small));

    const struct {
        qint64 filters;
        const char* kinds;
    } cases[] = {
        {AnnotationFilter::All, "Page i: 100 101 | Page ii: 104 106 | Page 1: 105 103 | Page 3: 109"},
        {AnnotationFilter::Shapes, "Page i: 100 101 | Page 3: 109"},
        {AnnotationFilter::Markups, "Page ii: 106"},
        {AnnotationFilter::Links, "Page 1: 105"},
        {AnnotationFilter::Text, "Page 1: 103"},
        {AnnotationFilter::Notes, "Page ii: 104"},
        {AnnotationFilter::All & ~AnnotationFilter::Shapes, "Page ii: 104 106 | Page 1: 105 103"},
    };
    for (const auto& c : cases) {
        COutline source(doc->getAnnotationGenerator(), "Annotations", false, c.filters);
        EXPECT_EQ(kindsOf(source), c.kinds) << std::hex << c.filters;
    }

    COutline all(std::make_shared<CPDFAnnotationsGenerator>(doc.get()), "Annotations", false, AnnotationFilter::All);
    const auto& groups = all.getRootOutline()->children();
    ASSERT_EQ(groups.size(), 4);
    EXPECT_EQ(groups[0]->pageIndex(), 0);
    EXPECT_EQ(groups[0]->childAtIndex(0)->label(), "a line");
    EXPECT_FALSE(square->getTipText().isEmpty());
    EXPECT_EQ(groups[0]->childAtIndex(1)->label(), square->getTipText());
    EXPECT_EQ(groups[1]->childAtIndex(0)->label(), "");
    EXPECT_EQ(groups[1]->childAtIndex(1)->label(), highlight->getTipText());
    EXPECT_EQ(groups[2]->childAtIndex(0)->label(), "Page 5");
    EXPECT_EQ(groups[2]->childAtIndex(1)->label(), "typed");
    EXPECT_EQ(groups[2]->childAtIndex(1)->pageIndex(), 3);
    EXPECT_EQ(groups[2]->childAtIndex(1)->annotation().get(), static_cast<IOutlineAnnotation*>(text.get()));
    // A link's title names the chapter of the page it leads to.
    EXPECT_EQ(pdfLinkTitle(*link, doc->outlineRoot().get()), "Page 5 - Chapter 2");
    auto away = std::make_shared<CPDFAnnotationLink>(small);
    away->setURL(QUrl("wfbook://localhost/987654321?page=7"));
    EXPECT_EQ(pdfLinkTitle(*away, nullptr), "wfbook://localhost/987654321?page=7");  // no such book in the library
}

std::shared_ptr<CXMLAnnotation> webAnnotation(qint64 kind, qint64 page, const QString& tip,
                                              const QString& contents = {}, const QString& link = {})
{
    auto a = std::make_shared<CXMLAnnotation>(kind);
    a->setPageIndex(page);
    a->setTipText(tip);
    a->setContents(contents);
    a->setLinkURL(link);
    return a;
}

TEST(AnnotationGenerators, WebBooksGroupByRunsOfPagesAndFilterMarkupsAndLinks)
{
    const QList<std::shared_ptr<CXMLAnnotation>> annotations = {
        webAnnotation(kHighlightAnnotation, 2, "marked"),
        webAnnotation(kNoteAnnotation, 2, "", "a note"),
        webAnnotation(kLinkAnnotation, 5, "", "", "wfbook://localhost/0?page=3"),
        webAnnotation(kUnderlineAnnotation, 5, "under", "its note"),
        webAnnotation(kStrikeOutAnnotation, 1, "struck"),  // out of page order: a group of its own
        webAnnotation(kNoteAnnotation, 1, ""),
    };
    const struct {
        qint64 filters;
        const char* kinds;
    } cases[] = {
        {AnnotationFilter::All, "Page 3: 106 104 | Page 6: 105 108 | Page 2: 107 104"},
        {AnnotationFilter::All & ~AnnotationFilter::Markups, "Page 3: 104 | Page 6: 105 | Page 2: 104"},
        {AnnotationFilter::All & ~AnnotationFilter::Links, "Page 3: 106 104 | Page 6: 108 | Page 2: 107 104"},
        // The other filters don't apply to web books.
        {AnnotationFilter::Markups | AnnotationFilter::Links, "Page 3: 106 104 | Page 6: 105 108 | Page 2: 107 104"},
    };
    for (const auto& c : cases) {
        auto generator = std::make_shared<CXMLAnnotationsGenerator>(nullptr);
        generator->setAnnotationList([&] { return annotations; });
        COutline source(generator, "Annotations", false, c.filters);
        EXPECT_EQ(kindsOf(source), c.kinds) << std::hex << c.filters;
    }

    auto generator = std::make_shared<CXMLAnnotationsGenerator>(nullptr);
    generator->setAnnotationList([&] { return annotations; });
    COutline all(generator, "Annotations", false, AnnotationFilter::All);
    QStringList labels;
    for (const auto& group : all.getRootOutline()->children())
        for (const auto& item : group->children())
            labels << item->label();
    // Markups show what they mark; a web link without a note its title; a
    // web note without text nothing.
    EXPECT_EQ(labels, QStringList({"marked", "a note", "Page 3", "under", "struck", ""}));

    // A link to a page of this book names the chapter the page lies in.
    auto root = DocOutline::init();
    for (const auto& [title, page] : {std::pair{"One", 0}, std::pair{"Two", 2}, std::pair{"Three", 6}}) {
        auto chapter = DocOutline::initWithName(title);
        chapter->setPageIndex(page);
        root->appendChild(chapter);
    }
    EXPECT_EQ(xmlLinkTitle(*annotations[2], root.get()), "Page 3 - Two");
    EXPECT_EQ(xmlLinkTitle(*webAnnotation(kLinkAnnotation, 0, "", "", "https://example.org/a"), root.get()),
              "https://example.org/a");
    EXPECT_EQ(xmlLinkTitle(*webAnnotation(kLinkAnnotation, 0, "", "", "wfbook://localhost/987654321?page=7"), root.get()),
              "7");  // a book the library doesn't have
}

TEST(AnnotationRows, NoteRowsAreMeasuredOnceAtTheListsWidth)
{
    const QFont font = QApplication::font();
    const double plain = CAnnotationTextCell::getNeededRowHeightForContents("", 200, false, font);
    const double three = CAnnotationTextCell::getNeededRowHeightForContents("one\ntwo\nthree", 200, false, font);
    const double markup = CAnnotationTextCell::getNeededRowHeightForContents("one\ntwo\nthree", 200, true, font);
    EXPECT_EQ(plain, 25.0);
    EXPECT_GE(three, 25.0 + 3 * QFontMetricsF(font).height() - 1);
    EXPECT_EQ(markup, three + 20.0);
    // Narrow rows wrap a long note into more lines.
    const QString longNote(400, 'x');
    EXPECT_GT(CAnnotationTextCell::getNeededRowHeightForContents(longNote, 100, false, font),
              CAnnotationTextCell::getNeededRowHeightForContents(longNote, 400, false, font));

    // A node that went away never lends its height to a node at its address.
    CFloatMapTable table;
    auto node = DocOutline::initWithName("a");
    table.setFloat(42.0, node.get());
    EXPECT_TRUE(table.hasKey(node.get()));
    EXPECT_EQ(table.floatForKey(node.get()), 42.0);
    const DocOutline* gone = node.get();
    node.reset();
    EXPECT_FALSE(table.hasKey(gone));
    EXPECT_EQ(table.floatForKey(gone), 0.0);
}

// ---- the list and the view of an open book ----------------------------------------------------------------------

class AnnotationListInBook : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.emplace();
        app->recordAlerts();
        const QString path = app->folder("books") + "/book.pdf";
        ASSERT_TRUE(QFile::copy(pdftest::fixture("book.pdf"), path));
        app->services()->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path));
        auto* c = CDocumentController::sharedDocumentController();
        ASSERT_TRUE(c && c->documentCount() > 0);
        doc = qobject_cast<WrenfieldDoc*>(c->documents().last());
        ASSERT_NE(doc, nullptr);
        IDocContentsViewController* controller = doc->docViewController();
        view = dynamic_cast<CPDFView*>(controller->realView());
        list = qobject_cast<CAnnotationOutlineView*>(controller->annotationView());
        auto* session = dynamic_cast<PDFContentSession*>(doc->bookContent());
        ASSERT_TRUE(view && list && session);
        pdf = static_cast<CPDFDocument*>(doc->pdfDoc());
        ASSERT_TRUE(wftest::waitUntil([&] { return !pdf->isReadingNotes(); }));
        annotations = session->annotationList();
        ASSERT_TRUE(annotations && annotations->annotationSource());
        controller->selectTabViewGroupItem(1);
        QCoreApplication::processEvents();
    }
    void TearDown() override { app.reset(); }

    // "Page i: label, label | Page 2: label" as the list shows it.
    QString rows() const
    {
        QAbstractItemModel* model = list->model();
        const QModelIndex top = model->index(0, 0);
        QStringList groups;
        for (int g = 0; g < model->rowCount(top); ++g) {
            const QModelIndex group = model->index(g, 0, top);
            QStringList items;
            for (int i = 0; i < model->rowCount(group); ++i)
                items << model->index(i, 0, group).data().toString();
            groups << group.data().toString() + ": " + items.join(", ");
        }
        return groups.join(" | ");
    }

    QModelIndex rowOf(const CPDFAnnotation* a) const
    {
        DocOutline* item = annotations->annotationSource()->getRootOutline()->findItemByAnnotation(a);
        return item ? static_cast<COutlineItemModel*>(list->model())->indexOfNode(item) : QModelIndex();
    }

    // An annotation put on the page by the view, as its tools do.
    std::shared_ptr<CPDFAnnotation> add(qint64 kind, qint64 page, const QString& contents)
    {
        const QRectF bounds(100, 100, 80, 40);
        std::shared_ptr<CPDFAnnotation> a;
        if (kind == kSquareAnnotation) {
            a = std::make_shared<CPDFAnnotationSquare>(bounds);
        } else if (kind == kLinkAnnotation) {
            auto link = std::make_shared<CPDFAnnotationLink>(bounds);
            link->setMouseUpAction(PDFLinkAction{PDFLinkAction::GoTo, QUrl(), 3, QPointF()});
            a = link;
        } else {
            a = std::make_shared<CPDFAnnotationNote>(bounds);
        }
        if (!contents.isEmpty())
            a->setContents(contents);
        view->addAnnotation(a, pdf->page(page));
        nextEvent();
        return a;
    }

    // Undo groups close on the next turn of the event loop.
    static void nextEvent() { QCoreApplication::processEvents(); }

    void undo()
    {
        nextEvent();
        doc->undoManager()->undo();
        nextEvent();
    }

    std::optional<wftest::LaunchedApp> app;
    WrenfieldDoc* doc = nullptr;
    CPDFView* view = nullptr;
    CPDFDocument* pdf = nullptr;
    CAnnotationOutlineView* list = nullptr;
    AnnotationListController* annotations = nullptr;
};

TEST_F(AnnotationListInBook, FollowsThePageCreateMoveEditDeleteAndUndo)
{
    EXPECT_EQ(rows(), "");
    auto note = add(kNoteAnnotation, 4, "second");
    EXPECT_EQ(rows(), "Page 2: second");
    auto first = add(kNoteAnnotation, 0, "first");
    // A new page's group goes in page order.
    EXPECT_EQ(rows(), "Page i: first | Page 2: second");
    add(kNoteAnnotation, 4, "third");
    EXPECT_EQ(rows(), "Page i: first | Page 2: second, third");

    // Edited on the page: the row's text follows.
    view->setNoteText("second, edited", note);
    EXPECT_EQ(rows(), "Page i: first | Page 2: second, edited, third");

    // Moved to another page: refiled under that page; undone: back.
    view->moveAnnotation(first, pdf->page(4));
    EXPECT_EQ(rows(), "Page 2: second, edited, third, first");
    undo();
    EXPECT_EQ(rows(), "Page i: first | Page 2: second, edited, third");

    // Removed on the page, the page's only one: its group goes too; undone: back.
    view->deleteAnnotation(first);
    EXPECT_EQ(rows(), "Page 2: second, edited, third");
    undo();
    EXPECT_EQ(rows(), "Page i: first | Page 2: second, edited, third");

    // A row chosen in the list is the annotation chosen on the page.
    list->selectionModel()->setCurrentIndex(rowOf(note.get()),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(view->activePDFAnnotation(), note);
    // ... and the other way round.
    view->setActiveAnnotation(first);
    ASSERT_EQ(list->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(list->selectionModel()->selectedRows().first(), rowOf(first.get()));
}

// Turning the page brings the page's group of rows to the top of the list;
// a row the reader chooses is not scrolled away from under the mouse.
TEST_F(AnnotationListInBook, TurningThePageBringsItsGroupToTheTop)
{
    for (qint64 page = 0; page < 12; ++page)
        for (int i = 0; i < 4; ++i)
            add(kNoteAnnotation, page, QStringLiteral("note %1.%2").arg(page).arg(i));
    list->selectionModel()->clear();
    list->resize(220, 300);
    nextEvent();
    // "group N" or "row N" of the top row of the list.
    const auto top = [&] {
        const DocOutline* node = COutlineItemModel::nodeOf(list->indexAt(QPoint(4, 2)));
        if (!node)
            return QStringLiteral("(none)");
        return QStringLiteral("%1 %2").arg(node->annotation() ? "row" : "group").arg(node->pageIndex());
    };
    for (qint64 page : {7, 2, 5}) {
        view->goToPageByIndex(page);
        EXPECT_EQ(top(), QStringLiteral("group %1").arg(page));
    }
    // A row chosen in the list (one in sight, of the next page) moves the
    // page; the list stays as it is under the reader's hand.
    const int scrolled = list->verticalScrollBar()->value();
    const auto chosen = annotations->annotationSource()->getRootOutline()->findItemByPageIndex(6)->childAtIndex(0);
    const QModelIndex row = static_cast<COutlineItemModel*>(list->model())->indexOfNode(chosen);
    ASSERT_TRUE(list->viewport()->rect().contains(list->visualRect(row)));
    list->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(view->currentPageIndex(), 6u);
    EXPECT_EQ(list->verticalScrollBar()->value(), scrolled);
}

TEST_F(AnnotationListInBook, DeletingFromTheListIsOneUndoStep)
{
    auto a = add(kNoteAnnotation, 0, "a");
    auto b = add(kNoteAnnotation, 4, "b");
    auto c = add(kNoteAnnotation, 4, "c");
    const int steps = doc->undoManager()->undoCount();

    // The Delete key on a row.
    list->setFocus();
    list->selectionModel()->setCurrentIndex(rowOf(a.get()), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(rows(), "Page 2: b, c");
    EXPECT_TRUE(pdf->page(0)->myAnnotations().isEmpty());
    nextEvent();
    EXPECT_EQ(doc->undoManager()->undoCount(), steps + 1);
    EXPECT_EQ(doc->undoManager()->undoActionName(), "Remove Annotation");
    undo();
    EXPECT_EQ(rows(), "Page i: a | Page 2: b, c");
    ASSERT_EQ(pdf->page(0)->myAnnotations().size(), 1);

    // Two rows and a group row selected: the menu deletes the two, as one step.
    QItemSelectionModel* selection = list->selectionModel();
    selection->clearSelection();
    for (const QModelIndex& row : {rowOf(b.get()), rowOf(c.get()), rowOf(b.get()).parent()})
        selection->select(row, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    std::unique_ptr<QMenu> menu(annotations->contextMenuForItems({rowOf(b.get())}, list));
    ASSERT_TRUE(menu);
    ASSERT_FALSE(menu->actions().isEmpty());
    EXPECT_EQ(menu->actions().first()->text(), "Delete 2 Annotations");
    menu->actions().first()->trigger();
    EXPECT_EQ(rows(), "Page i: a");
    EXPECT_TRUE(pdf->page(4)->myAnnotations().isEmpty());
    undo();
    // Back in their places.
    EXPECT_EQ(rows(), "Page i: a | Page 2: b, c");
    EXPECT_EQ(pdf->page(4)->myAnnotations(), (QList<std::shared_ptr<CPDFAnnotation>>{b, c}));
}

TEST_F(AnnotationListInBook, UndoPutsARemovedAnnotationBackInItsPlace)
{
    QList<std::shared_ptr<CPDFAnnotation>> made;
    for (const char* name : {"one", "two", "three", "four"})
        made.append(add(kNoteAnnotation, 4, QString::fromLatin1(name)));
    add(kSquareAnnotation, 4, "box");
    made.append(pdf->page(4)->myAnnotations().last());
    const QString all = "Page 2: one, two, three, four, box";
    ASSERT_EQ(rows(), all);
    // Removed on the page, first, in the middle and last; undone and redone.
    for (qsizetype i : {0, 2, 4}) {
        SCOPED_TRACE(i);
        view->deleteAnnotation(made[i]);
        EXPECT_FALSE(rows().contains(made[i]->contents()));
        undo();
        EXPECT_EQ(rows(), all);
        EXPECT_EQ(pdf->page(4)->myAnnotations(), made);
        nextEvent();
        doc->undoManager()->redo();
        nextEvent();
        undo();
        EXPECT_EQ(rows(), all);
        EXPECT_EQ(pdf->page(4)->myAnnotations(), made);
    }
    // Several at once, as one step; with a kind the filters leave out.
    annotations->toggleFilter(AnnotationFilter::Shapes);
    ASSERT_EQ(rows(), "Page 2: one, two, three, four");
    annotations->deleteAnnotationsFromList({made[3], made[1]});
    EXPECT_EQ(rows(), "Page 2: one, three");
    undo();
    EXPECT_EQ(rows(), "Page 2: one, two, three, four");
    EXPECT_EQ(pdf->page(4)->myAnnotations(), made);
}

TEST_F(AnnotationListInBook, UndoOfAMoveToAnotherPagePutsItBackInItsPlace)
{
    add(kNoteAnnotation, 0, "zero");
    QList<std::shared_ptr<CPDFAnnotation>> made;
    for (const char* name : {"one", "two", "three"})
        made.append(add(kNoteAnnotation, 4, QString::fromLatin1(name)));
    const QString all = "Page i: zero | Page 2: one, two, three";
    ASSERT_EQ(rows(), all);
    const struct {
        qsizetype moved;
        const char* rows;
    } cases[] = {{0, "Page i: zero, one | Page 2: two, three"}, {1, "Page i: zero, two | Page 2: one, three"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.moved);
        view->moveAnnotation(made[c.moved], pdf->page(0));
        EXPECT_EQ(rows(), c.rows);
        undo();
        EXPECT_EQ(rows(), all);
        EXPECT_EQ(pdf->page(4)->myAnnotations(), made);
        // Redone: where the move put it, after the other page's annotations.
        doc->undoManager()->redo();
        nextEvent();
        EXPECT_EQ(rows(), c.rows);
        undo();
        EXPECT_EQ(rows(), all);
        EXPECT_EQ(pdf->page(4)->myAnnotations(), made);
    }
}

TEST_F(AnnotationListInBook, KindFiltersAndTheListsMenus)
{
    add(kNoteAnnotation, 0, "note");
    add(kSquareAnnotation, 0, "box");
    add(kLinkAnnotation, 4, "");
    EXPECT_EQ(annotations->filters(), AnnotationFilter::All);
    annotations->toggleFilter(AnnotationFilter::Shapes);
    EXPECT_EQ(rows(), "Page i: note | Page 2: Page 1");
    annotations->toggleFilter(AnnotationFilter::Links);
    EXPECT_EQ(rows(), "Page i: note");
    // A new annotation of a hidden kind stays out of the list.
    add(kSquareAnnotation, 4, "hidden");
    EXPECT_EQ(rows(), "Page i: note");
    annotations->toggleFilter(AnnotationFilter::Shapes);
    annotations->toggleFilter(AnnotationFilter::Links);
    EXPECT_EQ(rows(), "Page i: note, box | Page 2: Page 1, hidden");

    // Off any annotation: the filters of PDF books, ticked, then expand and collapse.
    std::unique_ptr<QMenu> menu(annotations->contextMenuForItems({}, list));
    ASSERT_TRUE(menu);
    QStringList titles;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            titles << action->text() + (action->isChecked() ? "*" : "");
    EXPECT_EQ(titles, QStringList({"Export Notes...", "Print Notes...", "Clear All Annotations...",
                                   "Show Line, Square, Circle*",
                                   "Show Highlight, Underline, StrikeOut*",
                                   "Show Link*", "Show Text*", "Show Note*", "Expand All Annotations",
                                   "Collapse All Annotations"}));
    annotations->collapseAllAnnotations();
    const QModelIndex top = list->model()->index(0, 0);
    EXPECT_FALSE(list->isExpanded(list->model()->index(0, 0, top)));
    // A change of the list keeps the groups as the reader left them (the
    // group of the new row opens to show it).
    add(kNoteAnnotation, 4, "later");
    EXPECT_FALSE(list->isExpanded(list->model()->index(0, 0, top)));
    EXPECT_TRUE(list->isExpanded(list->model()->index(1, 0, top)));
    annotations->expandAllAnnotations();
    EXPECT_TRUE(list->isExpanded(list->model()->index(0, 0, top)));

    // On a note: delete, then its note.
    auto note = pdf->page(0)->myAnnotations().first();
    menu.reset(annotations->contextMenuForItems({rowOf(note.get())}, list));
    ASSERT_TRUE(menu);
    titles.clear();
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            titles << action->text();
    ASSERT_GE(titles.size(), 2);
    EXPECT_EQ(titles.mid(0, 2), QStringList({"Delete", "Edit Note..."}));

    // Every annotation removed at once: the list is empty.
    doc->clearAnnotations();
    EXPECT_EQ(rows(), "");
    EXPECT_TRUE(view->allAnnotations().isEmpty());
}

} // namespace

TEST_F(AnnotationListInBook, TheSelectedNotesExportAndPrintUnderTheBooksName)
{
    auto a = add(kNoteAnnotation, 0, "alpha remark");
    auto b = add(kNoteAnnotation, 4, "beta remark");
    add(kNoteAnnotation, 4, "gamma left out");
    QItemSelectionModel* selection = list->selectionModel();
    selection->clearSelection();
    for (const QModelIndex& row : {rowOf(a.get()), rowOf(b.get())})
        selection->select(row, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    std::unique_ptr<QMenu> menu(annotations->contextMenuForItems({rowOf(b.get())}, list));
    ASSERT_TRUE(menu);
    QMap<QString, QAction*> items;
    for (QAction* action : menu->actions())
        items.insert(action->text(), action);
    ASSERT_TRUE(items.contains("Export 2 Annotations") && items.contains("Print 2 Annotations")) << items.keys().join(", ").toStdString();

    QTemporaryDir out;
    QString panelTitle;
    NotesPrinting::setFolderPanelRunner([&](const QString& title, QWidget*) {
        panelTitle = title;
        return out.path();
    });
    items.value("Export 2 Annotations")->trigger();
    EXPECT_EQ(panelTitle, "Exporting notes from “book”");
    QFile rtf(out.filePath("book-notes-part.rtf"));
    ASSERT_TRUE(rtf.open(QIODevice::ReadOnly));
    const auto exported = RTFText::textDocumentFromRTF(rtf.readAll());
    ASSERT_TRUE(exported);
    const QString text = exported->toPlainText();
    EXPECT_TRUE(text.contains("alpha remark") && text.contains("beta remark")) << text.toStdString();
    EXPECT_FALSE(text.contains("gamma"));

    NotesPrinting::setPrintPanelRunner([&](QPrinter* printer, QWidget*) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(out.filePath("printed.pdf"));
        return true;
    });
    items.value("Print 2 Annotations")->trigger();
    const QString printed = wftest::pdfFileText(out.filePath("printed.pdf"));
    EXPECT_TRUE(printed.contains("alpha remark") && printed.contains("beta remark")) << printed.toStdString();
    EXPECT_FALSE(printed.contains("gamma"));
    NotesPrinting::setFolderPanelRunner({});
    NotesPrinting::setPrintPanelRunner({});
    EXPECT_TRUE(app->alerts().isEmpty()) << app->alertTexts();
}

// The list's own menu takes the book's notes out as a whole, as File ▸
// Export Notes… and Print Notes… do; with no annotation there is nothing to
// take out.
TEST_F(AnnotationListInBook, TheListsMenuExportsAndPrintsAllTheBooksNotes)
{
    const auto itemsOf = [&] {
        QMap<QString, QAction*> items;
        std::unique_ptr<QMenu> menu(annotations->contextMenuForItems({}, list));
        for (QAction* action : menu ? menu->actions() : QList<QAction*>())
            items.insert(action->text(), action);
        return std::make_pair(std::move(menu), items);
    };
    {
        auto [menu, items] = itemsOf();
        for (const char* title : {"Export Notes...", "Print Notes..."}) {
            ASSERT_TRUE(items.contains(title)) << title;
            EXPECT_FALSE(items.value(title)->isEnabled()) << title;
        }
    }
    add(kNoteAnnotation, 0, "alpha remark");
    add(kNoteAnnotation, 4, "beta remark");
    auto [menu, items] = itemsOf();
    ASSERT_TRUE(items.contains("Export Notes...") && items.contains("Print Notes..."));
    ASSERT_TRUE(items.value("Export Notes...")->isEnabled() && items.value("Print Notes...")->isEnabled());

    QTemporaryDir out;
    QString proposed;
    WrenfieldDoc::setSavePanelRunner([&](const QString& path, QWidget*, WrenfieldDoc::ExportRange*) {
        proposed = QFileInfo(path).fileName();
        return out.filePath("all-notes.rtf");
    });
    items.value("Export Notes...")->trigger();
    WrenfieldDoc::setSavePanelRunner({});
    EXPECT_EQ(proposed, "book-notes.rtf");
    QFile rtf(out.filePath("all-notes.rtf"));
    ASSERT_TRUE(rtf.open(QIODevice::ReadOnly));
    const auto exported = RTFText::textDocumentFromRTF(rtf.readAll());
    ASSERT_TRUE(exported);
    EXPECT_TRUE(exported->toPlainText().contains("alpha remark") && exported->toPlainText().contains("beta remark"))
        << exported->toPlainText().toStdString();

    WrenfieldDoc::setPrintPanelRunner([&](QPrinter* printer, QWidget*, QWidget*) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(out.filePath("printed.pdf"));
        return true;
    });
    items.value("Print Notes...")->trigger();
    WrenfieldDoc::setPrintPanelRunner({});
    const QString printed = wftest::pdfFileText(out.filePath("printed.pdf"));
    EXPECT_TRUE(printed.contains("alpha remark") && printed.contains("beta remark")) << printed.toStdString();
    EXPECT_EQ(doc->inPrinting(), 0);
    EXPECT_TRUE(app->alerts().isEmpty()) << app->alertTexts();
}

// Text typed into a new text box belongs to the box as soon as its editing
// ends by a click elsewhere on the page (the tool still armed): its row in
// the list shows it, the notes file keeps it and the exported notes have
// it. Exported while still being typed, the text counts too.
TEST_F(AnnotationListInBook, TextTypedIntoABoxReachesItsRowTheNotesFileAndTheExport)
{
    QTemporaryDir out;
    const auto exported = [&](const QString& name) {
        const QString path = out.filePath(name);
        EXPECT_TRUE(doc->writeNotesRTF(path));
        QFile rtf(path);
        if (!rtf.open(QIODevice::ReadOnly))
            return QString();
        const auto text = RTFText::textDocumentFromRTF(rtf.readAll());
        return text ? text->toPlainText() : QString();
    };
    const auto savedNotes = [&] {
        doc->saveBookAnnotationsPeriodically();
        wf::flushNoteWrites();
        QStringList contents;
        for (const QVariant& note : wf::migratePdfNotes(wf::readNotesFile(doc->_noteFile()).root))
            contents << note.toMap().value("type").toString() + ": " + note.toMap().value("contents").toString();
        return contents;
    };

    pdftest::drawWithTool(view, kFreeTextAnnotation, {100, 500}, {300, 440});
    ASSERT_TRUE(view->editField());
    QTest::keyClicks(view->editField(), "Free text box");
    view->setToolMode(5);
    ASSERT_TRUE(view->setAnnotationMode(kFreeTextAnnotation));
    const QPoint elsewhere = view->convertPointFromPage({150, 200}, 0).toPoint();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, elsewhere);
    nextEvent();
    EXPECT_FALSE(view->isEditing());
    EXPECT_EQ(rows(), "Page i: Free text box");
    EXPECT_EQ(savedNotes(), QStringList{"FreeText: Free text box"});
    EXPECT_TRUE(exported("click.rtf").contains("Free text box"));

    // A second box, exported before its editing ends.
    pdftest::drawWithTool(view, kFreeTextAnnotation, {100, 300}, {300, 240});
    ASSERT_TRUE(view->editField());
    QTest::keyClicks(view->editField(), "still typing");
    const QString text = exported("typing.rtf");
    EXPECT_TRUE(text.contains("Free text box") && text.contains("still typing")) << text.toStdString();
    EXPECT_EQ(rows(), "Page i: Free text box, still typing");
    EXPECT_TRUE(app->alerts().isEmpty()) << app->alertTexts();
}
