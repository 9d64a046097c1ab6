// The note-tool commands of a book's content controller (colour, line and
// highlight menus and buttons) against a reading view that keeps what it is
// told: which tag goes where, what the active annotation gets, what the
// tool gets, and how the line and colour menus are ticked and enabled.
#include "annotations/CAnnotationAttributes.h"
#include "app/CTabDoc.h"
#include "app/IRealView.h"
#include "support/FakeRealView.h"
#include "foundation/ColorStrings.h"
#include "reader/CNoteButtons.h"
#include "reader/DocContentsViewController.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <optional>

using namespace wf;

namespace {

class FakeAnnotation : public IRealAnnotation {
public:
    qint64 kind = 100;
    QColor color;
    double width = 2.0;
    qint64 style = 0;
    bool isDashed = false;
    QList<qint64> styleTags;

    qint64 annoteMode() const override { return kind; }
    QColor notationColor() const override { return color; }
    bool useAsNotationColor(const QColor& c) const override { return NSColor_ZOdu::isEqualWithColor(c, color); }
    double lineWidth() const override { return width; }
    void setLineWidth(double w) override { width = w; }
    qint64 lineStyle() const override { return style; }
    void setLineStyleByTag(qint64 tag) override
    {
        styleTags.append(tag);
        style = CAnnotationAttributes::lineStyleByTag(tag);
    }
    bool dashed() const override { return isDashed; }
    void setDashed(bool d) override { isDashed = d; }
};

class RecordingDelegate : public IRealViewDelegate {
public:
    QList<IRealAnnotation*> updated;
    QVariant getPreferenceWithKey(const QString&) const override { return {}; }
    void setPreference(const QVariant&, const QString&) override {}
    void CBookView_didUpdateAnnotation(IRealView*, IRealAnnotation* a) override { updated.append(a); }
};

// A reading view that keeps the tool settings of one kind and records what
// reaches it; a recoloured active annotation takes its colour.
class NoteView : public wftest::FakeRealView {
public:
    using FakeRealView::FakeRealView;
    void setAnnotationColor(IRealAnnotation* a, const QColor& c) override
    {
        FakeRealView::setAnnotationColor(a, c);
        if (a == active)
            static_cast<FakeAnnotation*>(a)->color = c;
        if (a->annoteMode() == 106)
            lastHighlight = c;
    }
};

class NoteTools : public ::testing::Test {
protected:
    void SetUp() override
    {
        DocContentsViewController::setRealViewFactory(BookViewKind::PDF, [this](CTabDoc*, QWidget* parent) {
            view = new NoteView(parent);
            view->del = &delegate;
            return view;
        });
        controller = std::make_unique<DocContentsViewController>(nullptr, BookViewKind::PDF);
        ASSERT_TRUE(view);
    }
    void TearDown() override
    {
        controller.reset();
        DocContentsViewController::setRealViewFactory(BookViewKind::PDF, {});
    }

    QAction* item(int tag)
    {
        auto* a = new QAction(controller.get());
        a->setData(tag);
        return a;
    }

    struct Answer {
        bool enabled;
        bool ticked;
    };
    Answer lineItem(int tag)
    {
        QAction* a = item(tag);
        const bool enabled = controller->validateNoteLineMenuItem(a);
        EXPECT_EQ(a->isEnabled(), enabled);
        return {enabled, a->isChecked()};
    }
    Answer colorItem(int tag)
    {
        QAction* a = item(tag);
        const bool enabled = controller->validateNoteColorMenuItem(a);
        EXPECT_EQ(a->isEnabled(), enabled);
        return {enabled, a->isChecked()};
    }

    std::unique_ptr<wftest::ScopedXdg> xdg = std::make_unique<wftest::ScopedXdg>();
    RecordingDelegate delegate;
    NoteView* view = nullptr;
    std::unique_ptr<DocContentsViewController> controller;
};

} // namespace

TEST_F(NoteTools, LineMenuTagsGoToTheToolWhileAnnotatingAndToTheActiveAnnotation)
{
    FakeAnnotation line;
    line.width = 2.0;
    view->active = &line;
    view->tool = 5;
    view->kind = 100;
    view->toolWidth = 1.0;
    view->toolStyle = 0;

    struct Case {
        int tag;
        double width;       // tool and annotation width afterwards
        qint64 toolStyle;   // tool line ending afterwards
        qint64 styleTag;    // tag the annotation got, -1 none
    } cases[] = {
        {4, 4.0, 0, -1}, {10, 10.0, 0, -1}, {12, 10.0, 4, 1}, {13, 10.0, 2, 2}, {11, 10.0, 0, 0}, {1, 1.0, 0, -1},
    };
    for (const Case& c : cases) {
        line.styleTags.clear();
        controller->changeNotationWithLineThickness(item(c.tag));
        EXPECT_EQ(view->toolWidth, c.width) << "tag " << c.tag;
        EXPECT_EQ(line.width, c.width) << "tag " << c.tag;
        EXPECT_EQ(view->toolStyle, c.toolStyle) << "tag " << c.tag;
        if (c.styleTag >= 0)
            EXPECT_EQ(line.styleTags, QList<qint64>{c.styleTag}) << "tag " << c.tag;
        else
            EXPECT_TRUE(line.styleTags.isEmpty()) << "tag " << c.tag;
    }
    // Every change of the annotation is drawn and reported.
    EXPECT_EQ(view->redrawn.size(), 6);
    EXPECT_EQ(delegate.updated.size(), 6);

    // Tag 20 turns dashing to the opposite of what the menu shows: the
    // annotation's, which the tool follows.
    view->toolDashed = true;
    controller->changeNotationWithLineThickness(item(20));
    EXPECT_TRUE(line.isDashed);
    EXPECT_TRUE(view->toolDashed);
    controller->changeNotationWithLineThickness(item(20));
    EXPECT_FALSE(line.isDashed);
    EXPECT_FALSE(view->toolDashed);

    // Not annotating: only the annotation changes.
    view->tool = 2;
    controller->changeNotationWithLineThickness(item(7));
    EXPECT_EQ(line.width, 7.0);
    EXPECT_EQ(view->toolWidth, 1.0);

    // No annotation: only the tool, and nothing is drawn or reported.
    view->active = nullptr;
    view->tool = 5;
    const int redraws = int(view->redrawn.size());
    controller->changeNotationWithLineThickness(item(3));
    EXPECT_EQ(view->toolWidth, 3.0);
    controller->changeNotationWithLineThickness(item(20));
    EXPECT_TRUE(view->toolDashed);
    EXPECT_EQ(view->redrawn.size(), redraws);
    // Tags outside the menu change nothing.
    controller->changeNotationWithLineThickness(item(0));
    controller->changeNotationWithLineThickness(item(-4));
    EXPECT_EQ(view->toolWidth, 3.0);
    EXPECT_EQ(view->toolStyle, 0);
}

TEST_F(NoteTools, ColourTagsTakeTheKindOfTheActiveAnnotationElseOfTheTool)
{
    // No tool and no annotation: kind 0, nothing happens.
    controller->changeNotationWithColorTag(2);
    EXPECT_FALSE(view->toolColor.isValid());
    EXPECT_TRUE(view->recoloured.isEmpty());

    // The highlight tool takes the note colours.
    view->tool = 5;
    view->kind = 106;
    controller->changeNotationWithColorTag(2);
    EXPECT_EQ(view->toolColor, CAnnotationAttributes::noteColorByTag(2));
    controller->changeNotationWithColorTag(11);
    EXPECT_EQ(view->toolColor, CAnnotationAttributes::noteColorByTag(11));

    // An active line takes palette colours; the tool's colour follows while
    // annotating.
    FakeAnnotation line;
    line.kind = 100;
    line.color = CAnnotationAttributes::colorByTag(1);
    view->active = &line;
    controller->changeNotationWithColorTag(5);
    ASSERT_EQ(view->recoloured.size(), 1);
    EXPECT_EQ(view->recoloured.first().second, CAnnotationAttributes::colorByTag(5));
    EXPECT_EQ(view->toolColor, CAnnotationAttributes::colorByTag(5));
    // The colour it already has is not given again.
    controller->changeNotationWithColorTag(5);
    EXPECT_EQ(view->recoloured.size(), 1);
    // A tag without a colour for the kind changes nothing.
    controller->changeNotationWithColorTag(12);
    EXPECT_EQ(view->recoloured.size(), 1);
    EXPECT_EQ(view->toolColor, CAnnotationAttributes::colorByTag(5));

    // A recoloured highlight's colour shows on the highlight button.
    FakeAnnotation highlight;
    highlight.kind = 106;
    highlight.color = CAnnotationAttributes::noteColorByTag(3);
    view->active = &highlight;
    view->tool = 2;
    controller->changeNotationWithColorTag(4);
    EXPECT_EQ(highlight.color, CAnnotationAttributes::noteColorByTag(4));
    ASSERT_TRUE(controller->highlightButton());
    auto* button = qobject_cast<CNoteButton*>(controller->highlightButton());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->backgroundColor(), CAnnotationAttributes::noteColorByTag(4));
}

TEST_F(NoteTools, HighlightsFromTheContextMenuAndTheColourButtons)
{
    // The highlight tool's buttons: the default colour, then six strong and
    // six light colours, each drawn in its note colour with the palette
    // colour as border.
    ASSERT_TRUE(controller->highlightView());
    const QList<QAbstractButton*> buttons = controller->noteColorButtons();
    ASSERT_EQ(buttons.size(), 12);
    for (int i = 0; i < 12; ++i) {
        const int note = i < 6 ? 1 + i : 9 + (i - 6);
        auto* swatch = qobject_cast<CColorNoteButton*>(buttons[i]);
        ASSERT_NE(swatch, nullptr) << i;
        EXPECT_EQ(swatch->backgroundColor(), CAnnotationAttributes::noteColorByTag(note)) << i;
        EXPECT_EQ(swatch->borderColor(), CAnnotationAttributes::colorByTag(1 + i % 6)) << i;
    }

    // Menu tags: 100 the default colour, 100 + n note colour n; the
    // selection goes and the menu closes.
    QMenu menu;
    QAction* byDefault = menu.addAction(QStringLiteral("Highlight"));
    byDefault->setData(100);
    QAction* yellow = menu.addAction(QStringLiteral("Yellow"));
    yellow->setData(103);
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(wftest::waitUntil([&] { return menu.isVisible(); }, 2000));
    controller->createHighlightNoteFromContext(byDefault);
    EXPECT_FALSE(menu.isVisible());
    controller->createHighlightNoteFromContext(yellow);
    ASSERT_EQ(view->added.size(), 2);
    EXPECT_EQ(view->added[0].first, 106);
    EXPECT_FALSE(view->added[0].second.isValid());
    EXPECT_EQ(view->added[1].second, CAnnotationAttributes::noteColorByTag(3));
    EXPECT_EQ(view->selectionsCleared, 2);

    // The light purple button, and the default-colour button.
    buttons[11]->click();
    controller->highlightButton()->click();
    ASSERT_EQ(view->added.size(), 4);
    EXPECT_EQ(view->added[2].second, CAnnotationAttributes::noteColorByTag(14));
    EXPECT_FALSE(view->added[3].second.isValid());

    // A comic book has no note tools.
    DocContentsViewController::setRealViewFactory(BookViewKind::Comic, [](CTabDoc*, QWidget* parent) {
        return new NoteView(parent);
    });
    DocContentsViewController comic(nullptr, BookViewKind::Comic);
    EXPECT_FALSE(comic.highlightView());
    EXPECT_TRUE(comic.noteColorButtons().isEmpty());
    DocContentsViewController::setRealViewFactory(BookViewKind::Comic, {});
}

TEST_F(NoteTools, LineMenuIsTickedByTheActiveAnnotationElseByTheTool)
{
    // Neither: every item unticked and off.
    for (int tag : {1, 5, 11, 20, 30}) {
        const Answer a = lineItem(tag);
        EXPECT_FALSE(a.enabled) << tag;
        EXPECT_FALSE(a.ticked) << tag;
    }

    // The tool while annotating: width 3, open arrow, not dashed.
    view->tool = 5;
    view->toolWidth = 3.0;
    view->toolStyle = 4;
    struct Case {
        int tag;
        bool enabled;
        bool ticked;
    };
    const Case toolCases[] = {{1, true, false},  {3, true, true},  {10, true, false}, {11, true, false},
                              {12, true, true},  {13, true, false}, {20, true, false}, {14, false, false},
                              {19, false, false}, {21, false, false}, {0, false, false}};
    for (const Case& c : toolCases) {
        const Answer a = lineItem(c.tag);
        EXPECT_EQ(a.enabled, c.enabled) << "tag " << c.tag;
        EXPECT_EQ(a.ticked, c.ticked) << "tag " << c.tag;
    }
    // A tool without lines (a highlight): no widths, no endings.
    view->toolWidth = 0.0;
    view->toolStyle = -1;
    for (int tag : {2, 11, 20})
        EXPECT_FALSE(lineItem(tag).enabled) << tag;

    // The active annotation rules over the tool.
    FakeAnnotation circle;
    circle.width = 5.0;
    circle.style = 2;
    circle.isDashed = true;
    view->active = &circle;
    const Case annotationCases[] = {{5, true, true}, {3, true, false}, {13, true, true}, {12, true, false},
                                    {20, true, true}};
    for (const Case& c : annotationCases) {
        const Answer a = lineItem(c.tag);
        EXPECT_EQ(a.enabled, c.enabled) << "tag " << c.tag;
        EXPECT_EQ(a.ticked, c.ticked) << "tag " << c.tag;
    }
    // An annotation without lines or endings (a note): the items are off.
    circle.width = 0.0;
    circle.style = -1;
    for (int tag : {5, 11, 20}) {
        const Answer a = lineItem(tag);
        EXPECT_FALSE(a.enabled) << tag;
        EXPECT_FALSE(a.ticked) << tag;
    }
}

TEST_F(NoteTools, ColourMenuIsTickedByTheColourOfTheKind)
{
    struct Case {
        int tag;
        bool enabled;
        bool ticked;
    };
    const auto check = [&](const std::initializer_list<Case>& cases, const char* what) {
        for (const Case& c : cases) {
            const Answer a = colorItem(c.tag);
            EXPECT_EQ(a.enabled, c.enabled) << what << " tag " << c.tag;
            EXPECT_EQ(a.ticked, c.ticked) << what << " tag " << c.tag;
        }
    };
    // Neither an annotation nor a tool: no colour, nothing enabled.
    check({{1, false, false}, {8, false, false}, {9, false, false}, {15, false, false}, {16, false, false}},
          "nothing");

    // The highlight tool in note colour 11: light colours too.
    view->tool = 5;
    view->kind = 106;
    view->toolColor = CAnnotationAttributes::noteColorByTag(11);
    check({{3, true, false}, {11, true, true}, {14, true, false}, {15, true, false}, {16, false, false}},
          "highlight tool");

    // The line tool in palette blue: the light colours are off.
    view->kind = 100;
    view->toolColor = CAnnotationAttributes::colorByTag(5);
    check({{5, true, true}, {1, true, false}, {8, true, false}, {9, false, false}, {14, false, false},
           {15, false, false}},
          "line tool");

    // An active note rules over the tool: its own colour is ticked.
    FakeAnnotation note;
    note.kind = 104;
    note.color = CAnnotationAttributes::noteColorByTag(6);
    view->active = &note;
    check({{6, true, true}, {5, true, false}, {9, true, false}, {15, true, false}}, "note");
    // An annotation without a colour (a link): nothing to tick.
    note.kind = 105;
    note.color = QColor();
    check({{1, false, false}, {15, false, false}}, "link");
}

TEST(NoteColourButtons, DrawTheirColourAndTheToolColourWhilePressed)
{
    const QColor note(255, 236, 139);
    const QColor tool(230, 70, 40);
    CColorNoteButton round;
    round.setBackgroundColor(note);
    round.setBorderColor(tool);
    EXPECT_EQ(round.grab().toImage().pixelColor(11, 11), note);
    round.setDown(true);
    EXPECT_EQ(round.grab().toImage().pixelColor(11, 11), tool);

    CNoteButton square;
    square.resize(24, 24);
    square.setBackgroundColor(note);
    EXPECT_EQ(square.grab().toImage().pixelColor(12, 12), note);
}
