// The annotation tools of the PDF view, driven with the mouse and keys as
// a reader drives them: each tool creates its annotation; annotations are
// selected, moved (also onto another page), resized, recoloured, given
// lines, edited and deleted; every step undoes and redoes with the step
// counts and names the document's Undo item shows; and the notes file
// takes them all and gives them back.
#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTextEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QScrollBar>
#include <QTest>

#include "annotations/CPDFAnnotationFreeText.h"
#include "annotations/CPDFAnnotationInk.h"
#include "annotations/CPDFAnnotationLine.h"
#include "annotations/CPDFAnnotationLink.h"
#include "annotations/CPDFAnnotationMarkup.h"
#include "annotations/CPDFAnnotationShapes.h"
#include "annotations/NotesStore.h"
#include "pdf/CPDFDocument.h"
#include "pdf/CPDFView.h"
#include "pdf/PDFNoteEditor.h"
#include "reader/CNotePopWindow.h"
#include "pdf_fixtures.h"
#include "platform/ActionRouter.h"
#include "platform/Notify.h"
#include "platform/UndoManager.h"
#include "support/FakeBookDocument.h"
#include "support/GeometryPrinters.h"
#include "support/TestSupport.h"

using namespace wf;
using pdftest::fixture;

namespace {

struct AnnotationsFakeServices : wftest::FakeBookDocument {
    AnnotationsFakeServices()
    {
        fingerprint = QStringLiteral("ab");
        id = 3;
    }
};

class AnnotationsDelegate : public QObject, public IRealViewDelegate, public ICPDFViewDelegate {
public:
    QVariant getPreferenceWithKey(const QString& key) const override { return prefs.value(key); }
    void setPreference(const QVariant& value, const QString& key) override { prefs.insert(key, value); }
    UndoManager* undoManager() override { return &undo; }
    void CBookView_didUpdateAnnotation(IRealView*, IRealAnnotation*) override { ++updates; }
    void popActionMenu(CPDFView*, QPoint) override { ++actionMenus; }
    void CBookView_stopToolMode(CPDFView* view) override
    {
        ++stops;
        view->setToolMode(2);
        view->setAnnotationMode(0);
    }

    QVariantMap prefs;
    UndoManager undo;
    int updates = 0;
    int stops = 0;
    int actionMenus = 0;
};

class PDFAnnotationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view = std::make_unique<CPDFView>();
        view->resize(700, 900);
        view->show();
        doc = CPDFDocument::openBook(&services, QUrl::fromLocalFile(fixture(QStringLiteral("book.pdf"))), nullptr);
        ASSERT_TRUE(doc);
        view->setupNotationTools(CAnnotationAttributes());
        view->showDocument(doc, nullptr, &delegate);
        view->setScaleFactor(1.0);
        view->goToPageByIndex(0);
    }

    // A point of a page (page space, y up) in the viewport.
    QPoint at(QPointF pagePoint, qint64 page = 0) { return view->convertPointFromPage(pagePoint, page).toPoint(); }

    void arm(qint64 kind)
    {
        view->setToolMode(kind ? 5 : 2);
        view->setAnnotationMode(kind);
    }

    void drag(QPointF from, QPointF to, Qt::KeyboardModifiers mods = {}, qint64 page = 0, qint64 toPage = -1)
    {
        QWidget* vp = view->viewport();
        const QPoint a = at(from, page), b = at(to, toPage < 0 ? page : toPage);
        QTest::mousePress(vp, Qt::LeftButton, mods, a);
        for (int i = 1; i <= 4; ++i) {
            // The moves carry the keys held, as the platform's do.
            const QPointF p = a + (b - a) * i / 4;
            QMouseEvent move(QEvent::MouseMove, p, vp->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, mods);
            QApplication::sendEvent(vp, &move);
        }
        QTest::mouseRelease(vp, Qt::LeftButton, mods, b);
        endTurn();
    }

    void click(QPointF p, Qt::KeyboardModifiers mods = {}, qint64 page = 0)
    {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, mods, at(p, page));
        endTurn();
    }

    // What a user's event leaves behind is one undo step: the event loop turns.
    void endTurn() { QCoreApplication::processEvents(); }

    QList<std::shared_ptr<CPDFAnnotation>> onPage(qint64 page) { return doc->page(page)->myAnnotations(); }

    wftest::ScopedXdg xdg;
    AnnotationsFakeServices services;
    AnnotationsDelegate delegate;
    std::shared_ptr<CPDFDocument> doc;
    std::unique_ptr<CPDFView> view;
};

} // namespace

TEST_F(PDFAnnotationsTest, EachDrawingToolCreatesItsAnnotationByDragging)
{
    struct Case {
        qint64 kind;
        const char* type;
    } cases[] = {{kLineAnnotation, "Line"}, {kSquareAnnotation, "Square"}, {kCircleAnnotation, "Circle"},
                 {kFreeTextAnnotation, "FreeText"}, {kLinkAnnotation, "Link"}};
    double y = 560;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        arm(c.kind);
        const int before = int(onPage(0).size());
        // A click alone creates nothing.
        click({100, y});
        EXPECT_EQ(onPage(0).size(), before);
        drag({100, y}, {220, y - 60});
        ASSERT_EQ(onPage(0).size(), before + 1);
        const std::shared_ptr<CPDFAnnotation> made = onPage(0).last();
        EXPECT_EQ(made->type(), c.type);
        EXPECT_EQ(made.get(), view->activeAnnotation());
        // Drawn from the press to the release (lines reach the box's edges).
        const QRectF b = made->bounds();
        if (c.kind != kLineAnnotation) {
            EXPECT_NEAR(b.x(), 100, 2);
            EXPECT_NEAR(b.y(), y - 60, 2);
            EXPECT_NEAR(b.width(), 120, 2);
            // An ellipse starts 8 points tall, up from the press.
            EXPECT_NEAR(b.height(), c.kind == kCircleAnnotation ? 68 : 60, 2);
        } else {
            EXPECT_GT(b.width(), 110);
            EXPECT_GT(b.height(), 50);
        }
        EXPECT_EQ(delegate.undo.undoActionName(), "Add Annotation");
        if (c.kind == kFreeTextAnnotation) {
            // A box just drawn is edited at once, in the tool's font.
            ASSERT_TRUE(view->editField());
            QTest::keyClicks(view->editField(), "Hello");
            QTest::keyClick(view->editField(), Qt::Key_Return);
            endTurn();
            EXPECT_FALSE(view->isEditing());
            EXPECT_EQ(made->contents(), "Hello");
            EXPECT_EQ(delegate.undo.undoActionName(), "Edit Annotation");
            delegate.undo.undo();
            EXPECT_FALSE(made->hasContents() && !made->contents().isEmpty());
            delegate.undo.redo();
            EXPECT_EQ(made->contents(), "Hello");
        }
        if (c.kind == kLinkAnnotation) {
            // A new link asks where it goes.
            ASSERT_TRUE(view->noteEditor());
            EXPECT_FALSE(view->notePopup());
            view->noteEditor()->onChange(QStringLiteral("5"));
            EXPECT_EQ(static_cast<CPDFAnnotationLink*>(made.get())->mouseUpAction().pageIndex, 7);
        }
        y -= 90;
    }
    // Every creation is one step; undoing all leaves the page as it was, redo brings them back.
    const int steps = delegate.undo.undoCount();
    EXPECT_GE(steps, 5);
    while (delegate.undo.canUndo())
        delegate.undo.undo();
    EXPECT_TRUE(onPage(0).isEmpty());
    while (delegate.undo.canRedo())
        delegate.undo.redo();
    EXPECT_EQ(onPage(0).size(), 5);
}

TEST_F(PDFAnnotationsTest, TheNoteToolPlacesOneNoteAndEnds)
{
    arm(kNoteAnnotation);
    click({300, 400});
    ASSERT_EQ(onPage(0).size(), 1);
    const std::shared_ptr<CPDFAnnotation> note = onPage(0).first();
    EXPECT_EQ(note->annoteMode(), kNoteAnnotation);
    EXPECT_NEAR(note->bounds().center().x(), 300, 1.5);
    EXPECT_NEAR(note->bounds().center().y(), 400, 1.5);
    EXPECT_EQ(note->bounds().size(), QSizeF(16, 16));
    EXPECT_EQ(delegate.stops, 1);
    EXPECT_EQ(view->annotationMode(), 0);
    // Its note pop-up opens with the keyboard in it; typing is the note.
    ASSERT_TRUE(view->notePopup());
    QTextEdit* text = view->notePopup()->textView();
    QTest::keyClicks(text, "remember");
    EXPECT_EQ(note->contents(), "remember");
    EXPECT_EQ(delegate.undo.undoCount(), 1);  // note text is no step
    EXPECT_EQ(delegate.undo.undoActionName(), "Add Annotation");
}

TEST_F(PDFAnnotationsTest, ANotesPopUpGoesWithAPageTurnOrScrollAndKeepsItsText)
{
    const struct {
        const char* name;
        qint64 mode;
        std::function<void(CPDFView*)> move;
    } cases[] = {
        {"page turn, one page", 0, [](CPDFView* v) { v->goToPageByIndex(1); }},
        {"page turn, continuous", 1, [](CPDFView* v) { v->goToPageByIndex(1); }},
        {"scroll", 1, [](CPDFView* v) { v->verticalScrollBar()->setValue(v->verticalScrollBar()->value() + 120); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view->setDisplayMode(c.mode);
        view->goToPageByIndex(0);
        endTurn();
        for (const auto& a : onPage(0))
            view->removeAnnotation(a);
        arm(kNoteAnnotation);
        click({300, 400});
        ASSERT_EQ(onPage(0).size(), 1);
        const std::shared_ptr<CPDFAnnotation> note = onPage(0).first();
        // The note opens in the note pop-up, a window of its own beside
        // the page, not in a sheet inside it.
        QPointer<CNotePopWindow> pop = view->notePopup();
        ASSERT_TRUE(pop);
        EXPECT_TRUE(pop->isWindow());
        EXPECT_FALSE(view->noteEditor());
        EXPECT_EQ(pop->note(), note.get());
        QTest::keyClicks(pop->textView(), "kept");
        EXPECT_EQ(note->contents(), "kept");
        // Text not yet handed over is saved as the page moves away.
        {
            const QSignalBlocker quiet(pop->textView());
            pop->textView()->setPlainText("kept and more");
        }
        c.move(view.get());
        EXPECT_EQ(note->contents(), "kept and more");
        EXPECT_TRUE(wftest::waitUntil([&] { return pop.isNull(); }, 5000));
        EXPECT_FALSE(view->notePopup());
        arm(0);
    }
}

TEST_F(PDFAnnotationsTest, ALinksAddressFieldGoesWhenItsPageIsTurnedAway)
{
    view->setDisplayMode(0);
    view->goToPageByIndex(0);
    auto link = view->addAnnotationWithType(kLinkAnnotation, doc->page(0), QRectF(100, 100, 120, 30));
    ASSERT_TRUE(link);
    view->_editAnnotation(link, true);
    ASSERT_TRUE(view->noteEditor());
    endTurn();
    EXPECT_TRUE(view->noteEditor()) << "stays while its page shows";
    view->goToPageByIndex(1);
    EXPECT_TRUE(wftest::waitUntil([&] { return !view->noteEditor(); }, 5000));
}

TEST_F(PDFAnnotationsTest, MarkupToolsMarkTheTextDraggedOver)
{
    // "The quick brown fox ..." runs along y = 690 from x = 72.
    const struct {
        qint64 kind;
        qint64 made;
    } cases[] = {{kHighlightAnnotation, kHighlightAnnotation},
                 {kStrikeOutAnnotation, kStrikeOutAnnotation},
                 {kUnderlineAnnotation, kUnderlineAnnotation},
                 {kNoteAnnotation, kHighlightAnnotation}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        view->setActiveAnnotation(nullptr);
        for (const auto& a : onPage(0))
            view->removeAnnotation(a);
        arm(c.kind);
        drag({74, 694}, {160, 694});
        ASSERT_EQ(onPage(0).size(), 1);
        auto* markup = dynamic_cast<CPDFAnnotationMarkup*>(onPage(0).first().get());
        ASSERT_TRUE(markup);
        EXPECT_EQ(markup->annoteMode(), c.made);
        EXPECT_TRUE(markup->getTipText().startsWith("The quick"));
        EXPECT_FALSE(view->hasTextSelection());
        arm(0);
    }
    // The note tool made a highlight that opened its note: typing three
    // characters and deleting them leaves "Remove Note" over "Add Note".
    const std::shared_ptr<CPDFAnnotation> highlight = onPage(0).first();
    ASSERT_TRUE(view->notePopup());
    QTextEdit* text = view->notePopup()->textView();
    const int before = delegate.undo.undoCount();
    endTurn();
    QTest::keyClicks(text, "abc");
    endTurn();
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(text, Qt::Key_Backspace);
        endTurn();
    }
    EXPECT_EQ(delegate.undo.undoCount(), before + 2);
    EXPECT_EQ(delegate.undo.undoActionName(), "Remove Note");
    EXPECT_FALSE(highlight->hasContents());
    // Undo gives back the text the note had when it was emptied.
    delegate.undo.undo();
    EXPECT_EQ(highlight->contents(), "a");
    EXPECT_EQ(delegate.undo.undoActionName(), "Add Note");

    // Without text near the press a markup tool does nothing.
    arm(kHighlightAnnotation);
    const qsizetype count = onPage(0).size();
    drag({300, 300}, {400, 300});
    EXPECT_EQ(onPage(0).size(), count);
}

TEST_F(PDFAnnotationsTest, InkIsDrawnFreehand)
{
    arm(kInkAnnotation);
    click({200, 300});  // no stroke without a drag
    EXPECT_TRUE(onPage(0).isEmpty());
    drag({200, 300}, {300, 360});
    ASSERT_EQ(onPage(0).size(), 1);
    auto* ink = dynamic_cast<CPDFAnnotationInk*>(onPage(0).first().get());
    ASSERT_TRUE(ink);
    EXPECT_TRUE(ink->bounds().contains(QRectF(200, 300, 100, 60).adjusted(1, 1, -1, -1)));
    EXPECT_EQ(ink->color(), CAnnotationAttributes().lineColor());
    EXPECT_EQ(delegate.undo.undoActionName(), "Add Note");
    EXPECT_FALSE(view->activeAnnotation());
    // With Shift the new stroke ends up selected.
    drag({100, 200}, {150, 250}, Qt::ShiftModifier);
    EXPECT_EQ(view->activeAnnotation(), onPage(0).last().get());
}

TEST_F(PDFAnnotationsTest, SelectMoveResizeAndUndoEachStep)
{
    auto square = view->addAnnotationWithType(kSquareAnnotation, doc->page(0), QRectF(100, 300, 100, 60));
    ASSERT_TRUE(square);
    endTurn();
    view->setActiveAnnotation(nullptr);
    delegate.undo.removeAllActions();

    // A click selects; a drag of the body moves it.
    click({150, 330});
    EXPECT_EQ(view->activeAnnotation(), square.get());
    EXPECT_FALSE(delegate.undo.canUndo());  // selecting is no step
    drag({150, 330}, {200, 280});
    EXPECT_NEAR(square->bounds().x(), 150, 1.5);
    EXPECT_NEAR(square->bounds().y(), 250, 1.5);
    EXPECT_EQ(square->bounds().size(), QSizeF(100, 60));
    EXPECT_EQ(delegate.undo.undoCount(), 1);
    EXPECT_EQ(delegate.undo.undoActionName(), "Edit Annotation");

    // The top right handle resizes; Shift keeps a square.
    const QRectF moved = square->bounds();
    drag(QPointF(moved.right(), moved.bottom()), QPointF(moved.right() + 40, moved.bottom() + 10));
    EXPECT_NEAR(square->bounds().width(), 140, 1.5);
    EXPECT_NEAR(square->bounds().height(), 70, 1.5);
    EXPECT_EQ(square->bounds().topLeft(), moved.topLeft());
    const QRectF resized = square->bounds();
    drag(QPointF(resized.right(), resized.bottom()), QPointF(resized.right() + 10, resized.bottom() + 60),
         Qt::ShiftModifier);
    EXPECT_EQ(square->bounds().width(), square->bounds().height());
    EXPECT_EQ(delegate.undo.undoCount(), 3);

    // A drag that moves nothing is no step.
    click({square->bounds().center().x(), square->bounds().center().y()});
    EXPECT_EQ(delegate.undo.undoCount(), 3);

    delegate.undo.undo();
    EXPECT_EQ(square->bounds(), resized);
    delegate.undo.undo();
    EXPECT_EQ(square->bounds(), moved);
    delegate.undo.undo();
    EXPECT_EQ(square->bounds(), QRectF(100, 300, 100, 60));
    delegate.undo.redo();
    delegate.undo.redo();
    EXPECT_EQ(square->bounds(), resized);

    // Never off the page.
    drag(square->bounds().center(), {900, 900});
    EXPECT_LE(square->bounds().right(), 612);
}

TEST_F(PDFAnnotationsTest, DraggingOntoAnotherPageMovesItThereAsOneStep)
{
    auto note = view->addAnnotationWithType(kNoteAnnotation, doc->page(0), QRectF(300, 20, 16, 16));
    view->setActiveAnnotation(note);
    endTurn();
    delegate.undo.removeAllActions();
    view->setActiveAnnotation(nullptr);
    click({308, 28});
    ASSERT_EQ(view->activeAnnotation(), note.get());
    // Page 1 lies below page 0 in the continuous layout.
    drag({308, 28}, {308, 700}, {}, 0, 1);
    EXPECT_EQ(note->pageIndex(), 1);
    EXPECT_TRUE(onPage(0).isEmpty());
    EXPECT_EQ(onPage(1).size(), 1);
    EXPECT_EQ(delegate.undo.undoCount(), 1);
    EXPECT_EQ(delegate.undo.undoActionName(), "Edit Annotation");
    delegate.undo.undo();
    EXPECT_EQ(note->pageIndex(), 0);
    EXPECT_EQ(note->bounds(), QRectF(300, 20, 16, 16));
    delegate.undo.redo();
    EXPECT_EQ(note->pageIndex(), 1);
}

TEST_F(PDFAnnotationsTest, UndoOfAMoveToAnotherPagePutsItBackInItsPlace)
{
    QList<std::shared_ptr<CPDFAnnotation>> made;
    for (const QRectF& r : {QRectF(100, 400, 16, 16), QRectF(300, 20, 16, 16), QRectF(100, 200, 16, 16)})
        made.append(view->addAnnotationWithType(kNoteAnnotation, doc->page(0), r));
    const std::shared_ptr<CPDFAnnotation> middle = made[1];
    endTurn();
    delegate.undo.removeAllActions();
    view->setActiveAnnotation(nullptr);
    ASSERT_EQ(onPage(0), made);

    // Dragged onto the next page; undone, redone and undone again.
    click({308, 28});
    ASSERT_EQ(view->activeAnnotation(), middle.get());
    drag({308, 28}, {308, 700}, {}, 0, 1);
    ASSERT_EQ(middle->pageIndex(), 1);
    EXPECT_EQ(onPage(0), (QList<std::shared_ptr<CPDFAnnotation>>{made[0], made[2]}));
    delegate.undo.undo();
    EXPECT_EQ(onPage(0), made);
    delegate.undo.redo();
    EXPECT_EQ(onPage(1), QList<std::shared_ptr<CPDFAnnotation>>{middle});
    delegate.undo.undo();
    EXPECT_EQ(onPage(0), made);

    // Over the next page and back in one drag: it stays in its place, and
    // its undo keeps it there.
    view->setActiveAnnotation(nullptr);
    click({308, 28});
    ASSERT_EQ(view->activeAnnotation(), middle.get());
    QWidget* vp = view->viewport();
    const QPoint press = at({308, 28}), away = at({308, 700}, 1), back = at({340, 60});
    QTest::mousePress(vp, Qt::LeftButton, {}, press);
    for (const QPoint& p : {away, back}) {
        QMouseEvent move(QEvent::MouseMove, QPointF(p), vp->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(vp, &move);
    }
    QTest::mouseRelease(vp, Qt::LeftButton, {}, back);
    endTurn();
    ASSERT_EQ(middle->pageIndex(), 0);
    EXPECT_NE(middle->bounds(), QRectF(300, 20, 16, 16));
    EXPECT_EQ(onPage(0), made);
    delegate.undo.undo();
    EXPECT_EQ(middle->bounds(), QRectF(300, 20, 16, 16));
    EXPECT_EQ(onPage(0), made);
}

TEST_F(PDFAnnotationsTest, ColourLinesAndDeleteAreSteps)
{
    auto line = std::dynamic_pointer_cast<CPDFAnnotationLine>(
        view->addAnnotationWithType(kLineAnnotation, doc->page(0), QRectF(100, 200, 200, 50)));
    ASSERT_TRUE(line);
    endTurn();
    delegate.undo.removeAllActions();
    const int updates = delegate.updates;

    view->setAnnotationColor(line.get(), CAnnotationAttributes::colorByTag(5));
    endTurn();
    EXPECT_EQ(line->color(), CAnnotationAttributes::colorByTag(5));
    EXPECT_EQ(delegate.updates, updates + 1);
    // The line menu changes the annotation, then has it redrawn.
    line->setLineWidth(5);
    line->setDashed(true);
    view->setNeedsDisplayForAnnotation(static_cast<IRealAnnotation*>(line.get()));
    endTurn();
    EXPECT_EQ(delegate.undo.undoCount(), 2);
    delegate.undo.undo();
    EXPECT_EQ(line->lineWidth(), 2.0);
    EXPECT_FALSE(line->dashed());
    delegate.undo.undo();
    EXPECT_EQ(line->color(), CAnnotationAttributes().lineColor());
    delegate.undo.redo();
    delegate.undo.redo();
    EXPECT_EQ(line->lineWidth(), 5.0);
    EXPECT_TRUE(line->dashed());

    // Delete (the key) removes the active annotation; undo puts it back and
    // says so.
    view->setActiveAnnotation(line);
    view->setFocus();
    QTest::keyClick(view.get(), Qt::Key_Delete);
    endTurn();
    EXPECT_TRUE(onPage(0).isEmpty());
    EXPECT_FALSE(view->activeAnnotation());
    EXPECT_EQ(delegate.undo.undoActionName(), "Remove Annotation");
    int added = 0;
    QObject receiver;
    Notify::observe(&receiver, kCBookViewDidAddAnnotationNotification, view.get(), [&](const Notification&) { ++added; });
    delegate.undo.undo();
    EXPECT_EQ(onPage(0).size(), 1);
    EXPECT_EQ(added, 1);
    // Option-Escape lets go of the selection; Escape alone does not.
    view->setActiveAnnotation(line);
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_TRUE(view->activeAnnotation());
    QTest::keyClick(view.get(), Qt::Key_Escape, Qt::AltModifier);
    EXPECT_FALSE(view->activeAnnotation());
}

TEST_F(PDFAnnotationsTest, OptionDragWorksOnACopy)
{
    for (Qt::KeyboardModifiers mods : {Qt::KeyboardModifiers(Qt::AltModifier), Qt::ControlModifier | Qt::AltModifier}) {
        view->removeAllAnnotations();
        auto square = view->addAnnotationWithType(kSquareAnnotation, doc->page(0), QRectF(100, 300, 100, 60));
        endTurn();
        delegate.undo.removeAllActions();
        drag({150, 330}, {350, 330}, mods);
        ASSERT_EQ(onPage(0).size(), 2);
        EXPECT_EQ(square->bounds(), QRectF(100, 300, 100, 60));
        EXPECT_NEAR(onPage(0).last()->bounds().x(), 300, 1.5);
        delegate.undo.undo();  // the copy goes in one step
        EXPECT_EQ(onPage(0).size(), 1);
    }
    // Markups are not copied.
    view->removeAllAnnotations();
    view->setCurrentSelection(doc->findSelection(QStringLiteral("quick"), nullptr, 1));
    view->addAnnotationWithType(kHighlightAnnotation, QColor());
    view->clearSelection();
    ASSERT_EQ(onPage(0).size(), 1);
    const QPointF mid = onPage(0).first()->bounds().center();
    drag(mid, mid + QPointF(100, 0), Qt::AltModifier);
    EXPECT_EQ(onPage(0).size(), 1);
}

TEST_F(PDFAnnotationsTest, ChoosingTheNoteToolWithTextSelectedMarksItAtOnce)
{
    view->setCurrentSelection(doc->findSelection(QStringLiteral("brown fox"), nullptr, 1));
    view->setToolMode(5);
    EXPECT_FALSE(view->setAnnotationMode(kNoteAnnotation));
    EXPECT_EQ(view->annotationMode(), 0);
    ASSERT_EQ(onPage(0).size(), 1);
    EXPECT_EQ(onPage(0).first()->annoteMode(), kHighlightAnnotation);
    EXPECT_EQ(onPage(0).first()->getTipText(), "brown fox");
    EXPECT_TRUE(view->notePopup());
    // Choosing the same tool again changes nothing.
    EXPECT_TRUE(view->setAnnotationMode(0));
}

TEST_F(PDFAnnotationsTest, AMarksMenuSearchesForTheWordsSelectedBesideIt)
{
    view->addAnnotationWithType(kSquareAnnotation, doc->page(0), QRectF(100, 100, 50, 50));
    ASSERT_EQ(onPage(0).size(), 1);
    const auto square = onPage(0).first();
    const auto titles = [](QMenu* menu) {
        QStringList t;
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                t << a->text();
        return t;
    };
    {
        std::unique_ptr<QMenu> menu(view->menuForAnnotation(square));
        EXPECT_FALSE(titles(menu.get()).contains("Search in Book"));
    }
    view->setCurrentSelection(doc->findSelection(QStringLiteral("brown fox"), nullptr, 1));
    std::unique_ptr<QMenu> menu(view->menuForAnnotation(square));
    const QStringList t = titles(menu.get());
    ASSERT_GE(t.size(), 3);
    EXPECT_EQ(t.first(), "Remove Annotation");
    EXPECT_EQ(t.mid(t.size() - 2), QStringList({"Search in Book", "Search in Library"}));
    for (QAction* a : menu->actions())
        if (a->text().startsWith("Search in"))
            EXPECT_EQ(wf::ActionRouter::representedObject(a).toString(), "brown fox");
}

TEST_F(PDFAnnotationsTest, NotesFileKeepsEveryAnnotationOfTheView)
{
    view->addAnnotationWithType(kSquareAnnotation, doc->page(2), QRectF(100, 100, 50, 50));
    view->addAnnotationWithType(kNoteAnnotation, doc->page(5), QRectF(10, 10, 16, 16));
    view->setCurrentSelection(doc->findSelection(QStringLiteral("lazy dog"), nullptr, 1));
    view->addAnnotationWithType(kUnderlineAnnotation, QColor());
    const QString path = noteFilePath(QStringLiteral("0123456789abcdef0123456789abcdef"), true);
    ASSERT_TRUE(doc->saveNotesToFile(path));

    // Another reading of the book gets them back on their pages, with no undo step.
    auto again = CPDFDocument::openBook(&services, QUrl::fromLocalFile(fixture(QStringLiteral("book.pdf"))), nullptr);
    AnnotationsDelegate otherDelegate;
    CPDFView other;
    other.showDocument(again, nullptr, &otherDelegate);
    NotesFileContents read;
    EXPECT_FALSE(again->readNotesFromFile(path, &other, &read));  // current version: nothing to rewrite
    EXPECT_EQ(read.state, NotesFileContents::Read);
    ASSERT_EQ(again->notes().size(), 3);
    EXPECT_EQ(again->page(2)->myAnnotations().size(), 1);
    EXPECT_EQ(again->page(5)->myAnnotations().size(), 1);
    EXPECT_EQ(again->notes()[0]->getTipText(), "lazy dog");  // page 0 comes first
    EXPECT_FALSE(otherDelegate.undo.canUndo());

    // Removing every annotation removes the file at the next save.
    view->removeAllAnnotations();
    ASSERT_TRUE(doc->saveNotesToFile(path));
    EXPECT_FALSE(QFileInfo::exists(path));

    // Dictionaries no kind reads are written back as they were.
    ASSERT_TRUE(saveNoteData(path, archivedNotesData({QVariantMap{{"type", "Widget"}, {"x", 1}}})));
    auto third = CPDFDocument::openBook(&services, QUrl::fromLocalFile(fixture(QStringLiteral("book.pdf"))), nullptr);
    EXPECT_FALSE(third->readNotesFromFile(path, nullptr));
    ASSERT_TRUE(third->saveNotesToFile(path));
    EXPECT_EQ(migratePdfNotes(readNotesFile(path).root), (QVariantList{QVariantMap{{"type", "Widget"}, {"x", 1}}}));
}

TEST_F(PDFAnnotationsTest, ANewSelectionGetsTheActionMenuWhenAsked)
{
    // Off by default: selecting text offers nothing.
    drag({74, 694}, {160, 694});
    ASSERT_TRUE(view->hasTextSelection());
    EXPECT_EQ(delegate.actionMenus, 0);
    // A Command-click offers the menu for the selection not yet offered, once.
    click({300, 300}, Qt::ControlModifier);
    EXPECT_EQ(delegate.actionMenus, 1);
    click({300, 300}, Qt::ControlModifier);
    EXPECT_EQ(delegate.actionMenus, 1);
    // With "CAutoContextMenu" every new selection gets it at the release.
    xdg.defaults().setBool("CAutoContextMenu", true);
    drag({74, 694}, {200, 694});
    EXPECT_EQ(delegate.actionMenus, 2);
}
