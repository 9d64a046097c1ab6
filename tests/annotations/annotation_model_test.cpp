// The annotation model: every kind through its note property dictionary
// and a notes file's archive, the readers of old and hostile dictionaries,
// and the geometry of each kind (edge points, hit tests, handles, quads
// from text lines, ink strokes).
#include "annotations/CAnnotationAttributes.h"
#include "annotations/CPDFAnnotation.h"
#include "annotations/CPDFAnnotationFreeText.h"
#include "annotations/CPDFAnnotationInk.h"
#include "annotations/CPDFAnnotationLine.h"
#include "annotations/CPDFAnnotationLink.h"
#include "annotations/CPDFAnnotationMarkup.h"
#include "annotations/CPDFAnnotationNote.h"
#include "annotations/CPDFAnnotationShapes.h"
#include "foundation/Geometry.h"
#include "support/GeometryPrinters.h"
#include "foundation/GeometryStrings.h"
#include "platform/KeyedArchive.h"
#include "support/FakeAnnotationPage.h"
#include "support/TestSupport.h"

#include <QFont>
#include <gtest/gtest.h>

using namespace wf;

namespace {

// Builds annotations of different kinds, directly or from property dictionaries, and checks what
// they write, read back and answer about their geometry. The helper here takes one annotation
// through noteProperties, archive bytes and createAnnotationWithProperties, so a test sees what
// survives storage and not what the live object remembers. It returns null if the archive does not
// give back exactly one entry or if the factory refuses the dictionary. Tests that need a page or
// page labels use the fake document, and author settings are changed only under a ScopedXdg.
std::shared_ptr<CPDFAnnotation> throughArchive(const CPDFAnnotation& a, IAnnotationDocument* doc = nullptr)
{
    const QByteArray data = KeyedArchive::archivedDataWithRootObject(QVariantList{a.noteProperties()});
    const QVariantList back = KeyedArchive::unarchiveObjectWithData(data).toList();
    if (back.size() != 1)
        return nullptr;
    return CPDFAnnotation::createAnnotationWithProperties(back[0].toMap(), doc);
}

// Fills the optional fields that a new annotation may lack, so that the dictionary comparison
// after the round trip covers them too.
void stamp(CPDFAnnotation& a)
{
    a.setContents("some text");
    // The 123 ms give the date a fraction that storage in whole seconds would lose.
    a.setModificationDate(QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC));
    a.setUserName("Ann Reader");
    // Page 3 and not 0, because 0 is also what a reader falls back to when the index is bad.
    a.setPrivatePageIdx(3);
}

} // namespace

// Compares the dictionary before and after storage, so a key that is written but not read back
// shows up without a getter for each field.
TEST(AnnotationModel, EveryKindRoundTripsThroughANotesFile)
{
    CAnnotationAttributes attrs;
    attrs.setLineThickness(3.0);
    attrs.setLineDashed(true);
    // Reaches the line as its end style through the constructor; the line's start style is set by
    // hand further down, so the two ends differ.
    attrs.setLineStyle(4);
    QFont font("DejaVu Serif");
    font.setPointSizeF(15);
    font.setItalic(true);
    attrs.setFreetextFont(font);

    std::vector<std::shared_ptr<CPDFAnnotation>> made;
    auto line = std::make_shared<CPDFAnnotationLine>(QRectF(10, 20, 40, 30), &attrs);
    // End points are relative to the box, so with the box at (10, 20) this one lies at (12, 23) on
    // the page.
    line->setStartPoint({2, 3});
    line->setEndPoint({37, 26});
    line->setStartLineStyle(kLineEndingCircle);
    line->setInteriorColor(QColor(1, 2, 3));
    made.push_back(line);
    auto square = std::make_shared<CPDFAnnotationSquare>(QRectF(5, 5, 50, 60), &attrs);
    // The alpha of 128 makes sure that a half-transparent fill does not come back opaque.
    square->setInteriorColor(QColor(200, 100, 50, 128));
    made.push_back(square);
    made.push_back(std::make_shared<CPDFAnnotationCircle>(QRectF(0.5, 1.25, 30, 30), &attrs));
    auto text = std::make_shared<CPDFAnnotationFreeText>(QRectF(100, 100, 120, 40), &attrs);
    text->setAlignment(2);
    made.push_back(text);
    auto note = std::make_shared<CPDFAnnotationNote>(QRectF(300, 400, 16, 16), &attrs);
    note->setIconType(3);
    made.push_back(note);
    auto link = std::make_shared<CPDFAnnotationLink>(QRectF(50, 60, 70, 20));
    link->setLinkURL("https://example.org/a?b=c");
    link->setBorderType(1);
    made.push_back(link);
    for (int type = 0; type < 3; ++type) {
        // Four points make one text line, so these eight make two: the first from y 0 to 12, the
        // second from 18 to 30, both measured from the corner of the bounds.
        const QStringList quads{"{0, 12}", "{80, 12}", "{0, 0}", "{80, 0}",
                                "{0, 30}", "{60, 30}", "{0, 18}", "{60, 18}"};
        made.push_back(std::make_shared<CPDFAnnotationMarkup>(QRectF(40, 500, 80, 30), type, &quads));
    }
    // One straight and one curved segment, so that both sorts of path element go through the
    // archive.
    QPainterPath stroke(QPointF(100, 100));
    stroke.lineTo(110, 120);
    stroke.cubicTo(120, 130, 140, 130, 150, 100);
    auto ink = CPDFAnnotationInk::initNoteWithPaths({stroke});
    // The ink factory takes only paths, so the tool's settings are applied in a second step.
    ink->initWithAttributes(&attrs);
    made.push_back(ink);

    // In the order in which the annotations were pushed above. Literal numbers and not the
    // enumerators, so that renumbering the enumeration fails here.
    const qint64 codes[] = {100, 101, 102, 103, 104, 105, 106, 107, 108, 109};
    // Has to stop the test on a mismatch, because the loop below indexes codes by the size of
    // made.
    ASSERT_EQ(made.size(), std::size(codes));
    for (size_t i = 0; i < made.size(); ++i) {
        CPDFAnnotation& a = *made[i];
        // Links get a page index only, so their round trip runs without set contents, date or
        // author.
        if (a.annoteMode() != kLinkAnnotation)
            stamp(a);
        else
            a.setPrivatePageIdx(3);
        EXPECT_EQ(a.annoteMode(), codes[i]);
        const std::shared_ptr<CPDFAnnotation> back = throughArchive(a);
        ASSERT_TRUE(back) << a.type().toStdString();
        EXPECT_EQ(back->annoteMode(), codes[i]);
        EXPECT_EQ(back->pageIndex(), 3);
        // Equal dictionaries cannot reveal a value that neither side writes, which is why single
        // values are also checked after the loop.
        EXPECT_EQ(back->noteProperties(), a.noteProperties()) << a.type().toStdString();
    }

    // What the kinds took from the tools survives too.
    const auto lineBack = std::dynamic_pointer_cast<CPDFAnnotationLine>(throughArchive(*line));
    EXPECT_EQ(lineBack->color(), attrs.lineColor());
    EXPECT_EQ(lineBack->endLineStyle(), 4);
    // Three and two times the line width: 3.0 gives 9 and 6.
    EXPECT_EQ(lineBack->dashPattern(), (QList<double>{9.0, 6.0}));
    const auto textBack = std::dynamic_pointer_cast<CPDFAnnotationFreeText>(throughArchive(*text));
    EXPECT_EQ(textBack->font().family(), "DejaVu Serif");
    EXPECT_TRUE(textBack->font().italic());
    EXPECT_EQ(textBack->fontColor(), attrs.freetextColor());
    // The colour of free text itself stays clear; the tool's colour goes to the font instead.
    EXPECT_EQ(textBack->color(), QColor(0, 0, 0, 0));
    const auto inkBack = std::dynamic_pointer_cast<CPDFAnnotationInk>(throughArchive(*ink));
    // Guards the indexing of paths()[0] below.
    ASSERT_EQ(inkBack->paths().size(), 1);
    EXPECT_EQ(pathElementEndPoints(inkBack->paths()[0]), pathElementEndPoints(ink->paths()[0]));
}

// The factory has to cope with any dictionary: a type it does not know gives null, while a bad
// value costs only its own key and the annotation is still made.
TEST(AnnotationModel, DictionariesOfOtherWritersAndBadValues)
{
    // Only a type: a note at the zero rect with its defaults, no border.
    auto note = CPDFAnnotation::createAnnotationWithProperties({{"type", "Text"}});
    ASSERT_TRUE(note);
    EXPECT_EQ(note->annoteMode(), kNoteAnnotation);
    EXPECT_EQ(note->bounds(), QRectF());
    const QVariantMap written = note->noteProperties();
    // Absent keys must stay absent. A written lineWidth would give the note a border at the next
    // reading, as the square below shows.
    EXPECT_FALSE(written.contains("lineWidth"));
    EXPECT_FALSE(written.contains("borderStyle"));
    EXPECT_FALSE(written.contains("contents"));

    // Old type names, and types nobody reads.
    EXPECT_EQ(CPDFAnnotation::createAnnotationWithProperties({{"type", "Note"}})->type(), "Text");
    // The old name is translated on reading, and type() answers with the current one.
    EXPECT_EQ(CPDFAnnotation::createAnnotationWithProperties({{"type", "MarkUp"}})->type(), "Highlight");
    for (const char* type : {"Widget", "Stamp", "Popup", "", "text"})
        EXPECT_FALSE(CPDFAnnotation::createAnnotationWithProperties({{"type", type}})) << type;
    // 104 is the note's kind code in the round-trip test, yet the type is accepted by name only.
    EXPECT_FALSE(CPDFAnnotation::createAnnotationWithProperties({{"type", 104}}));

    // A width without a dash: a solid bordered line. Numbers may come as text.
    auto square = CPDFAnnotation::createAnnotationWithProperties(
        {{"type", "Square"}, {"lineWidth", "4.5"}, {"bounds", "{{1, 2}, {3, 4}}"}, {"pageIndex", 7}});
    EXPECT_EQ(square->lineWidth(), 4.5);
    EXPECT_FALSE(square->dashed());
    EXPECT_EQ(square->bounds(), QRectF(1, 2, 3, 4));
    EXPECT_EQ(square->pageIndex(), 7);

    // Values of the wrong kind keep the kind's defaults, key by key.
    auto line = CPDFAnnotation::createAnnotationWithProperties({{"type", "Line"},
                                                                {"bounds", 17},
                                                                {"color", "#ff0000"},
                                                                {"contents", QVariantList{1}},
                                                                {"startPoint", 3.5},
                                                                {"endLineStyle", QVariantMap()},
                                                                {"dashPattern", "3 2"},
                                                                {"pageIndex", -4},
                                                                {"modificationDate", "yesterday"}});
    // Eight of the nine values above are unusable, and the type alone is enough to get a line.
    ASSERT_TRUE(line);
    EXPECT_EQ(line->bounds(), QRectF());
    // Colours are not read from text, not even from a form such as "#ff0000" that QColor itself
    // could parse.
    EXPECT_FALSE(line->color().isValid());
    EXPECT_FALSE(line->hasContents());
    EXPECT_FALSE(line->dashed());
    EXPECT_EQ(line->lineStyle(), 0);
    // A negative index has the right type but no meaning, so it becomes page 0.
    EXPECT_EQ(line->pageIndex(), 0);
    EXPECT_FALSE(line->modificationDate().isValid());
    // An invalid colour is left out on writing, so the bad value does not reach the next file.
    EXPECT_FALSE(line->noteProperties().contains("color"));

    // Geometry beyond any page is held to what a page can be.
    auto far = CPDFAnnotation::createAnnotationWithProperties(
        {{"type", "Line"}, {"bounds", "{{1e30, -1e30}, {1e300, -5}}"}, {"startPoint", "{-1e40, 7}"}});
    // Each number is limited by itself: x 1e30 becomes 1e6, y -1e30 becomes -1e6, the width 1e300
    // becomes 1e6 and the negative height -5 becomes 0.
    EXPECT_EQ(far->bounds(), QRectF(1e6, -1e6, 1e6, 0));
    // Only the coordinate out of range changes; the 7 is kept.
    EXPECT_EQ(static_cast<CPDFAnnotationLine*>(far.get())->startPoint(), QPointF(-1e6, 7));

    // Broken geometry text reads what numbers it has.
    EXPECT_EQ(NSRectFromString("{{5, -2.5e1}}"), QRectF(5, -25, 0, 0));
    // Text without a single number gives the zero rectangle, not an error, so callers cannot tell
    // it from a real zero rectangle.
    EXPECT_EQ(NSRectFromString("garbage"), QRectF());
    // A number may start with a point or a plus sign.
    EXPECT_EQ(NSPointFromString("{.5, +3}"), QPointF(0.5, 3));
    // Whole numbers are written without a fraction, so 10 and not 10.0.
    EXPECT_EQ(NSStringFromRect(QRectF(10, 20.5, 40, 0.125)), "{{10, 20.5}, {40, 0.125}}");

    // An old note kept its text as an attributed string.
    auto old = CPDFAnnotation::createAnnotationWithProperties(
        {{"type", "Text"}, {"text", QVariant::fromValue(KeyedArchive::AttributedString{"from text"})}});
    // The text moves to contents, where the rest of the model looks for it.
    EXPECT_EQ(old->contents(), "from text");
}

// The dash pattern follows from the line width, and author and date follow from user defaults at
// the time of the call.
TEST(AnnotationModel, DashingLineWidthAndAuthor)
{
    CPDFAnnotationLine line(QRectF(0, 0, 20, 20));
    // Set before dashing, because the pattern is worked out from the width: 2.0 gives 6 and 4.
    // Unlike the note below, a line made without attributes accepts a width at once.
    line.setLineWidth(2.0);
    line.setDashed(true);
    EXPECT_EQ(line.dashPattern(), (QList<double>{6.0, 4.0}));
    EXPECT_TRUE(line.dashed());
    line.setDashed(false);
    EXPECT_FALSE(line.dashed());
    EXPECT_EQ(CPDFAnnotation::_patternFromLineWidth(1.5), (QList<double>{4.5, 3.0}));

    // Without a border there is no width to set; a dash pattern makes one.
    CPDFAnnotationNote note(QRectF(0, 0, 16, 16));
    note.setLineWidth(5);
    // The call above was ignored without an error, so code that sets a width has to make sure
    // there is a border first.
    EXPECT_EQ(note.lineWidth(), 0.0);
    note.setDashPattern({2, 1});
    EXPECT_TRUE(note.border().has_value());

    // Holds the defaults for this test; registerUserName reads them on each call, so they are set
    // before each one.
    wftest::ScopedXdg xdg;
    xdg.defaults().setBool("CUseUserName", true);
    xdg.defaults().setString("CUserName", "");
    CPDFAnnotationSquare a(QRectF(0, 0, 10, 10));
    // An empty CUserName does not lead to an empty author.
    a.registerUserName();
    EXPECT_FALSE(a.userName().isEmpty());  // the account's own name
    EXPECT_TRUE(a.modificationDate().isValid());
    xdg.defaults().setString("CUserName", "Chosen");
    // Switches off only the date; the author is still filled in.
    xdg.defaults().setBool("CDisableModificationDate", true);
    CPDFAnnotationSquare b(QRectF(0, 0, 10, 10));
    b.registerUserName();
    EXPECT_EQ(b.userName(), "Chosen");
    EXPECT_FALSE(b.modificationDate().isValid());
}

// Edge points carry the line through start and end on to the sides of its box. A flatter line runs
// to the left and right sides, a steeper one to top and bottom, and the computed coordinate is
// rounded.
TEST(AnnotationKinds, LineEdgePointsHitsAndHandles)
{
    struct Case {
        // Start and end are relative to the box, and so are the expected edge points; the box's
        // place on the page must not matter.
        QPointF start, end;
        QSizeF box;
        QPointF edgeStart, edgeEnd;
    } cases[] = {
        {{0, 0}, {10, 5}, {20, 20}, {0, 0}, {20, 10}},
        {{10, 10}, {5, 5}, {20, 20}, {20, 20}, {0, 0}},     // 45 degrees goes to top/bottom
        {{3, 4}, {3, 14}, {6, 20}, {3, 0}, {3, 20}},         // vertical
        {{20, 7}, {20, 7}, {20, 20}, {20, 7}, {20, 7}},     // one point on the edge is kept
        {{0, 0}, {4, 1}, {9, 9}, {0, 0}, {9, 2}},            // 2.25 rounds to 2
        {{1, 1}, {3, 2}, {9, 9}, {-1, 0}, {9, 5}},           // x 9 -> y 5, start beyond to x 0 -> y 0.5 -> 1? no: 0.5 -> 1
    };
    // The last case by hand: start carried to x = 0 gives y = 0.5, which
    // rounds away from zero to 1.
    cases[5].edgeStart = {0, 1};
    // The first case by hand: the slope is 5 / 10 = 0.5, so at the right side, x = 20, y is 10. In
    // the fifth the slope is 0.25, which gives 2.25 at x = 9.
    for (const Case& c : cases) {
        CPDFAnnotationLine line(QRectF(QPointF(100, 200), c.box));
        line.setStartPoint(c.start);
        line.setEndPoint(c.end);
        EXPECT_EQ(line.getOriginalStartPoint(), c.edgeStart) << c.start.x() << "," << c.start.y();
        EXPECT_EQ(line.getOriginalEndPoint(), c.edgeEnd) << c.end.x() << "," << c.end.y();
    }

    CPDFAnnotationLine line(QRectF(100, 200, 40, 40));
    line.setStartPoint({0, 0});
    line.setEndPoint({40, 40});
    line.setLineWidth(2);
    // Hit points are in page coordinates. This one lies on the diagonal from (100, 200) to (140,
    // 240).
    EXPECT_EQ(line.hitTest({120, 220}), 1);
    // The distance is measured square to the line: 3 units sideways from a diagonal are 3 / √2,
    // about 2.1.
    EXPECT_EQ(line.hitTest({123, 220}), 1);   // within 4 points
    // 6 / √2 is about 4.24, just outside the limit of 4.
    EXPECT_EQ(line.hitTest({126, 220}), 0);
    line.setLineWidth(14);                    // half the width beats 4
    // Half of 14 is 7, so the same point at 4.24 now counts.
    EXPECT_EQ(line.hitTest({126, 220}), 1);
    // A line has handles at its two ends only: kMaxXEdge stands for the end point, here (140,
    // 240), and kMinXEdge for the start point.
    EXPECT_EQ(line.resizeHandleForPoint({139, 239}, 1.0), kMaxXEdge);
    EXPECT_EQ(line.resizeHandleForPoint({101, 201}, 1.0), kMinXEdge);
    EXPECT_EQ(line.resizeHandleForPoint({120, 220}, 1.0), 0u);
    // Ten units short of the end on both axes is too far, even with the second argument at 0.5.
    EXPECT_EQ(line.resizeHandleForPoint({130, 230}, 0.5), 0u);
    // Relies on the width of 14 set above. The box grows by 16 on each side, so 40 becomes 40 + 2
    // * 16 = 72.
    EXPECT_EQ(line.displayRectForBounds(line.bounds()), QRectF(84, 184, 72, 72));
    line.setShouldDisplay(false);
    // A hidden annotation cannot be hit, even right on its stroke.
    EXPECT_EQ(line.hitTest({120, 220}), 0);

    // The line menu's endings.
    line.setLineStyleByTag(1);
    // Menu tags and stored styles are different numberings: tag 1 stands for style 4.
    EXPECT_EQ(line.lineStyle(), 4);
    EXPECT_EQ(line.lineStyleTag(), 1);
    line.setLineStyle(kLineEndingSquare);
    // -1 means that the menu has no entry for this ending, though the line may still carry it.
    EXPECT_EQ(line.lineStyleTag(), -1);
}

TEST(AnnotationKinds, BoxesNotesAndLinksHitAndHandle)
{
    CPDFAnnotationSquare square(QRectF(10, 10, 100, 50));
    EXPECT_EQ(square.hitTest({10, 10}), 1);
    // x = 110 is 10 + 100, the far side, which no longer belongs to the box, while the near corner
    // (10, 10) does.
    EXPECT_EQ(square.hitTest({110, 30}), 0);  // half-open
    // Handles do reach the far side. A corner sets the flags of both sides that meet there, the
    // middle of a side sets one.
    EXPECT_EQ(square.resizeHandleForPoint({110, 60}, 1.0), unsigned(kMaxXEdge | kMaxYEdge));
    EXPECT_EQ(square.resizeHandleForPoint({60, 10}, 1.0), unsigned(kMinYEdge));
    EXPECT_EQ(square.resizeHandleForPoint({60, 30}, 1.0), 0u);
    EXPECT_TRUE(square.isResizable());
    EXPECT_TRUE(square.isMovable());

    CPDFAnnotationNote note(QRectF(10, 10, 16, 16));
    EXPECT_FALSE(note.isResizable());
    EXPECT_TRUE(note.isMovable());
    EXPECT_TRUE(note.haveSelectionBorder());
    // The far corner of the note, 10 + 16, where a square would offer a handle.
    EXPECT_EQ(note.resizeHandleForPoint({26, 26}, 1.0), 0u);
    EXPECT_TRUE(note.canEditNote());
    EXPECT_TRUE(note.hasNoteText());
    EXPECT_EQ(note.getTipText(), "");

    // A dashed ellipse tool leaves its marker, not a dash.
    CAnnotationAttributes attrs;
    attrs.setCircleDashed(true);
    CPDFAnnotationCircle circle(QRectF(0, 0, 10, 10), &attrs);
    // The marker takes the place of contents, so code that shows contents as text has to expect it
    // here.
    EXPECT_EQ(circle.contents(), kDashedCircleMarker);
    EXPECT_FALSE(circle.dashed());
    EXPECT_EQ(circle.lineWidth(), 3.0);

    // Free text writes no font colour when it is clear, and its tool colour
    // is the font colour.
    CPDFAnnotationFreeText text(QRectF(0, 0, 50, 20));
    text.setFontColor(QColor(0, 0, 0, 0));
    // A missing key thus stands for a clear font colour.
    EXPECT_FALSE(text.noteProperties().contains("fontColor"));
    text.setNotationColor(QColor(10, 20, 30));
    EXPECT_EQ(text.fontColor(), QColor(10, 20, 30));
    EXPECT_TRUE(text.useAsNotationColor(QColor(10, 20, 30)));
    // Still clear after setNotationColor: the new colour went to the font and not to the
    // annotation's own colour.
    EXPECT_EQ(text.color(), QColor(0, 0, 0, 0));
}

TEST(AnnotationKinds, LinksFindTheirPage)
{
    // Only the first five of the ten pages have labels here; "ii" is the second, so its index is
    // 1.
    wftest::FakeAnnotationDocument doc(10, QSizeF(600, 800), {"i", "ii", "iii", "1", "2"});
    const QVariantMap here{{"type", "Link"}, {"actionURL", "wfbook://localhost/0?page=ii"}, {"borderType", 1}};
    auto link = std::dynamic_pointer_cast<CPDFAnnotationLink>(CPDFAnnotation::createAnnotationWithProperties(here, &doc));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->mouseUpAction().kind, PDFLinkAction::GoTo);
    EXPECT_EQ(link->mouseUpAction().pageIndex, 1);
    // Two units above the top of the 800-unit page, at its left edge.
    EXPECT_EQ(link->mouseUpAction().point, QPointF(0, 802));
    // Once the address is resolved to a page, no URL is left, so a caller has to look at the kind
    // of the action first.
    EXPECT_TRUE(link->trueURL().isEmpty());
    EXPECT_EQ(link->borderType(), 1);
    // Saved again, it names the page by its label.
    link->setPage(doc.page(0));
    // Index 1 is turned back into the label "ii"; the index itself is not what gets stored.
    EXPECT_EQ(link->noteProperties().value("actionURL").toString(), "wfbook://localhost/0?page=ii");
    EXPECT_EQ(link->contents(), "Page ii");

    // Another book, or no document: the address is kept.
    const QVariantMap other{{"type", "Link"}, {"actionURL", "wfbook://localhost/12?page=4"}};
    auto away = std::dynamic_pointer_cast<CPDFAnnotationLink>(CPDFAnnotation::createAnnotationWithProperties(other, &doc));
    EXPECT_EQ(away->mouseUpAction().kind, PDFLinkAction::URL);
    EXPECT_EQ(away->trueURL().toString(), "wfbook://localhost/12?page=4");
    // The same dictionary as the first link, but without a document there are no labels to look
    // up.
    auto loose = std::dynamic_pointer_cast<CPDFAnnotationLink>(CPDFAnnotation::createAnnotationWithProperties(here));
    EXPECT_EQ(loose->trueURL().toString(), "wfbook://localhost/0?page=ii");

    // No address at all: no action.
    auto none = std::dynamic_pointer_cast<CPDFAnnotationLink>(
        CPDFAnnotation::createAnnotationWithProperties({{"type", "Link"}}, &doc));
    EXPECT_EQ(none->mouseUpAction().kind, PDFLinkAction::None);
    EXPECT_FALSE(none->noteProperties().contains("actionURL"));
}

// The selection gives the rectangles of the markup, while its tip text is read from the words on
// the page.
TEST(AnnotationKinds, MarkupsFromTextLines)
{
    wftest::FakeAnnotationDocument doc(1);
    wftest::FakeAnnotationPage* page = doc.page(0);
    page->words = {{QRectF(100, 700, 40, 12), "Hello"}, {QRectF(145, 700, 40, 12), "world"},
                   {QRectF(100, 684, 30, 12), "again"}};

    AnnotationSelectionLines sel;
    sel.page = page;
    sel.bounds = QRectF(100, 684, 85, 28);
    // Of these four lines only two count: the second has no height and the last holds nothing but
    // white space.
    sel.lines = {{QRectF(100, 700, 85, 12), "Hello world"}, {QRectF(100, 690, 30, 0), "x"},
                 {QRectF(100, 684, 30, 12), "again"}, {QRectF(100, 670, 30, 12), " \t\n"}};
    CAnnotationAttributes attrs;
    // Type 2 selects the underline, and with it the underline colour of the attributes.
    auto markup = CPDFAnnotationMarkup::initNoteWithSelection(sel, 2, &attrs);
    ASSERT_TRUE(markup);
    EXPECT_EQ(markup->annoteMode(), kUnderlineAnnotation);
    EXPECT_EQ(markup->type(), "Underline");
    EXPECT_EQ(markup->color(), attrs.underlineColor());
    EXPECT_EQ(markup->bounds(), QRectF(100, 684, 85, 28));
    // Four corners a line, top-left, top-right, bottom-left, bottom-right,
    // relative to the bounds.
    EXPECT_EQ(markup->quadrilateralPoints(),
              (QList<QPointF>{{0, 28}, {85, 28}, {0, 16}, {85, 16}, {0, 12}, {30, 12}, {0, 0}, {30, 0}}));
    // Goes the other way, from corners back to page rectangles: the first line's corners at y 16
    // and 28 plus the bounds' y of 684 give 700 to 712.
    EXPECT_EQ(markup->lineRects(), (QList<QRectF>{QRectF(100, 700, 85, 12), QRectF(100, 684, 30, 12)}));
    // Needed before the tip is asked for, because the words come from the page.
    markup->setPage(page);
    EXPECT_EQ(markup->getTipText(), "Hello world again");
    // The tip is stored too, so a reader can show it without the page.
    EXPECT_TRUE(markup->noteProperties().value("tip").toString() == "Hello world again");

    // A turned page starts the corners further round the ring.
    page->rotation = 90;
    auto turned = CPDFAnnotationMarkup::initNoteWithSelection(sel, 0, nullptr);
    // At 90 degrees the first line starts at its bottom left corner, (0, 16), followed by the top
    // left, (0, 28). Code that reads the corners must not take the first one for the top left.
    EXPECT_EQ(turned->quadrilateralPoints().mid(0, 4), (QList<QPointF>{{0, 16}, {0, 28}, {85, 16}, {85, 28}}));
    page->rotation = 0;

    // Nothing but white space is no markup.
    sel.lines = {{QRectF(100, 670, 30, 12), "  "}};
    EXPECT_FALSE(CPDFAnnotationMarkup::initNoteWithSelection(sel, 0, nullptr));
    sel.page = nullptr;
    EXPECT_FALSE(CPDFAnnotationMarkup::initNoteWithSelection(sel, 0, nullptr));
}

TEST(AnnotationKinds, MarkupNotesTipsAndHits)
{
    // Seven points make one line; the rest is reported and left out.
    const QStringList seven{"{0, 10}", "{50, 10}", "{0, 0}", "{50, 0}", "{0, 30}", "{10, 30}", "{0, 20}"};
    // Three points are left over after the first line. They would have begun a second one around
    // (100, 120) to (110, 130), which is where the miss at (105, 125) is tested.
    CPDFAnnotationMarkup markup(QRectF(100, 100, 50, 30), 0, &seven);
    EXPECT_EQ(markup.lineRects().size(), 1);
    EXPECT_EQ(markup.hitTest({120, 105}), 1);
    EXPECT_EQ(markup.hitTest({105, 125}), 0);  // in the bounds, on no line
    EXPECT_FALSE(markup.isResizable());
    EXPECT_FALSE(markup.isMovable());
    EXPECT_FALSE(markup.hasNoteText());

    // A note: its mark answers 2, beside and above the bounds.
    markup.setText("a note");
    EXPECT_TRUE(markup.isMarkupNote());
    // One unit right of the bounds, 150 + 1, and starting 2 below their top, 130 - 2.
    EXPECT_EQ(markup.getNoteBounds(), QRectF(151, 128, 8, 8));
    EXPECT_EQ(markup.hitTest({155, 133}), 2);
    // What is redrawn has to include the mark, or it would be cut off outside the bounds.
    EXPECT_TRUE(markup.displayRectForBounds(markup.bounds()).contains(QRectF(151, 128, 8, 8)));
    markup.setText("");
    // Empty text removes the contents altogether, and the mark goes with them.
    EXPECT_FALSE(markup.hasContents());
    EXPECT_EQ(markup.hitTest({155, 133}), 0);

    // A highlight reaches a little below its bounds.
    EXPECT_EQ(markup.displayRectForBounds(QRectF(0, 100, 10, 100)), QRectF(0, 97, 10, 103));

    // The tip of an old markup is renewed from the page once it has text.
    wftest::FakeAnnotationDocument doc(1);
    auto old = std::dynamic_pointer_cast<CPDFAnnotationMarkup>(CPDFAnnotation::createAnnotationWithProperties(
        {{"type", "Highlight"}, {"bounds", "{{100, 100}, {50, 10}}"}, {"oldtip", "stale"}, {"tip", ""}}));
    ASSERT_TRUE(old);
    // The empty tip beside an oldtip is what asks for the renewal.
    EXPECT_TRUE(old->shouldUpdateTipText());
    EXPECT_EQ(old->getTipText(), "stale");  // no page: nothing better
    // The word lies inside the bounds, (100, 100) to (150, 110), which is how it is found; this
    // dictionary holds no corner points.
    doc.page(0)->words = {{QRectF(110, 102, 20, 6), "fresh"}};
    old->setPage(doc.page(0));
    EXPECT_EQ(old->getTipText(), "fresh");
    // The renewal happens inside getTipText, which also clears the request.
    EXPECT_FALSE(old->shouldUpdateTipText());
}

TEST(AnnotationKinds, InkStrokes)
{
    QPainterPath a(QPointF(10.5, 20));
    a.lineTo(30, 40);
    a.lineTo(50, 20);
    QPainterPath b(QPointF(200, 300));
    b.lineTo(210, 300);
    // The expected box by hand: the left side is 10.5 - 8 = 2.5, down to 2, and the right is 210 +
    // 0.1 + 8 = 218.1, up to 219, so the width is 217. In y it runs from 20 - 8 = 12 to 308.1, up
    // to 309, which makes 297.
    auto ink = CPDFAnnotationInk::initNoteWithPaths({a, b});
    ASSERT_TRUE(ink);
    // Integral, 8 to spare; the straight stroke's box reaches 0.1 past its ends.
    EXPECT_EQ(ink->bounds(), QRectF(2, 12, 217, 297));
    // pagePaths gives page coordinates again, whatever the origin of the bounds.
    EXPECT_EQ(ink->pagePaths()[0].elementAt(0), a.elementAt(0));
    EXPECT_FALSE(ink->isResizable());
    EXPECT_TRUE(ink->isMovable());
    EXPECT_EQ(ink->hitTest({20, 30}), 1);
    // Two units off the horizontal stroke still hits. The next point, (125, 160), is the middle of
    // the gap between the end of the first stroke, (50, 20), and the start of the second, (200,
    // 300).
    EXPECT_EQ(ink->hitTest({205, 302}), 1);
    // Strokes are not joined to each other.
    EXPECT_EQ(ink->hitTest({125, 160}), 0);
    EXPECT_FALSE(CPDFAnnotationInk::initNoteWithPaths({}));

    // A stroke of one point has no segment to hit.
    auto dot = CPDFAnnotation::createAnnotationWithProperties(
        {{"type", "Ink"}, {"bounds", "{{0, 0}, {20, 20}}"}, {"pointLists", QVariantList{QVariantList{"{10, 10}"}}}});
    // The annotation is still made and keeps its bounds; only the hit test finds nothing.
    ASSERT_TRUE(dot);
    EXPECT_EQ(dot->hitTest({10, 10}), 0);
}

TEST(AnnotationAttributes, ShadesEndingsAndFont)
{
    // For tag 3 the darker shade of the note colour is exactly the ordinary colour of the same
    // tag; for tag 11 below each channel is scaled by 0.95.
    EXPECT_EQ(CAnnotationAttributes::darkerColor(CAnnotationAttributes::noteColorByTag(3)),
              CAnnotationAttributes::colorByTag(3));
    const QColor pale = CAnnotationAttributes::noteColorByTag(11);
    const QColor darker = CAnnotationAttributes::darkerColor(pale);
    // QColor keeps channels as 16-bit integers, so the product is matched within a tolerance and
    // not exactly.
    EXPECT_NEAR(darker.redF(), pale.redF() * 0.95, 1e-4);
    EXPECT_NEAR(darker.blueF(), pale.blueF() * 0.95, 1e-4);
    EXPECT_EQ(darker.alpha(), 255);
    EXPECT_FALSE(CAnnotationAttributes::darkerColor(QColor()).isValid());

    // Pairs of stored style and expected menu tag; styles that the menu does not offer give -1.
    const std::pair<qint64, qint64> tags[] = {{0, 0}, {2, 2}, {4, 1}, {1, -1}, {3, -1}, {5, -1}};
    for (auto [style, tag] : tags)
        EXPECT_EQ(CAnnotationAttributes::lineStyleTag(style), tag) << style;

    CAnnotationAttributes attrs;
    EXPECT_EQ(attrs.freetextFont().pointSizeF(), 18.0);
}
