// The outline tree, its builder and sources, the page lookups, and the Qt
// item model over a source (checked by QAbstractItemModelTester).
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QLoggingCategory>
#include <QPointer>

#include "formats/COutline.h"
#include "platform/Notify.h"

using namespace wf;

namespace {

// A generator that runs the given builder code.
class LambdaGenerator : public ZOduTOCGenerator {
public:
    // The code to run is handed in, so a test can state the tree it wants right where it checks
    // it.
    explicit LambdaGenerator(std::function<void(COutline&)> build) : m_build(std::move(build)) {}
    void doParsingForOutline(COutline& outline) override
    {
        ++plainRuns;
        m_build(outline);
    }
    // Same builder, but the filter value is kept. As seenFilters starts at 0, a test can tell from
    // it that this overload was called and with what.
    void doParsingForOutline(COutline& outline, qint64 filters) override
    {
        seenFilters = filters;
        m_build(outline);
    }
    void setDocView(QObject* view) override { docView = view; }

    int plainRuns = 0;
    qint64 seenFilters = 0;
    QObject* docView = nullptr;

private:
    std::function<void(COutline&)> m_build;
};

// Node with a label and page, appended by the builder.
DocOutline* add(COutline& o, const QString& label, qint64 page = -1, const QString& path = QString())
{
    // The tree owns the new node. The returned pointer is borrowed and is good for as long as the
    // node stays in a living tree.
    DocOutline* n = o.insertNewItem();
    n->setLabel(label);
    n->setPageIndex(page);
    // The test is for null, not for empty: a null path leaves the node without one, which matters
    // to the purge and to the choice of destination.
    if (!path.isNull())
        n->setPath(path);
    return n;
}

// A free node under shared ownership, so a test can go on looking at it after it has left its
// tree.
std::shared_ptr<DocOutline> node(const QString& label, qint64 page)
{
    auto n = DocOutline::initWithName(label);
    n->setPageIndex(page);
    return n;
}

// Labels are made from the page numbers, so page 12 gives "p12" and a lookup can be checked by
// label. A parent and a child on the same page share a label.
std::shared_ptr<DocOutline> withChildren(qint64 page, std::initializer_list<qint64> childPages)
{
    auto n = node(QStringLiteral("p%1").arg(page), page);
    for (qint64 p : childPages)
        n->appendChild(node(QStringLiteral("p%1").arg(p), p));
    return n;
}

// Looks at one level only and keeps the order of the children.
QStringList labels(const DocOutline* parent)
{
    QStringList out;
    for (const auto& c : parent->children())
        out << c->label();
    return out;
}

// ---- nodes ----

TEST(DocOutline, InitialiserPicksDestinationAndPage)
{
    auto sel = CDocSelection::initWithPageIdx(7, QStringLiteral("w"), 1.0f);
    auto a = DocOutline::initWithName(QStringLiteral("A"), QStringLiteral("a.html#x"), sel);
    EXPECT_EQ(a->path(), QStringLiteral("a.html#x"));
    EXPECT_EQ(a->destination()->selection(), nullptr);  // the path wins
    EXPECT_EQ(a->pageIndex(), 7);                       // but the page comes from the selection

    // With a null path the selection itself becomes the destination, and the node reports no path.
    auto b = DocOutline::initWithName(QStringLiteral("B"), QString(), sel);
    EXPECT_EQ(b->destination()->selection(), sel);
    EXPECT_TRUE(b->path().isNull());

    auto c = DocOutline::init();
    EXPECT_EQ(c->pageIndex(), -1);
    EXPECT_EQ(c->destination(), nullptr);
    EXPECT_TRUE(c->label().isNull());

    // A scored node follows the same rules for destination and page, and adds the score of the
    // hit.
    auto scored = ScoredDocOutline::initWithName(QStringLiteral("hit"), QString(), sel, 3.5f);
    EXPECT_FLOAT_EQ(scored->relScore(), 3.5f);
    EXPECT_EQ(scored->pageIndex(), 7);
}

TEST(DocOutline, LabelsPathsAndRawPaths)
{
    auto n = DocOutline::initWithName(QStringLiteral("  Chapter\r\nOne \t"));
    // The ends are trimmed and each line-break character becomes one space, so "\r\n" leaves two
    // spaces. The upper-case form below keeps all white space as it was.
    EXPECT_EQ(n->labelClean(), QStringLiteral("Chapter  One"));
    EXPECT_EQ(n->uppercaseName(), QStringLiteral("  CHAPTER\r\nONE \t"));
    n->setRawPath(QStringLiteral("ch1.htm#a"));
    EXPECT_EQ(n->rawPath(), QStringLiteral("ch1.htm#a"));
    n->setPath(QStringLiteral("#ch1.htma"));
    EXPECT_EQ(n->path(), QStringLiteral("#ch1.htma"));
}

TEST(DocOutline, TreeLinks)
{
    auto root = DocOutline::init();
    auto a = node(QStringLiteral("a"), 1), b = node(QStringLiteral("b"), 2), c = node(QStringLiteral("c"), 3);
    root->appendChild(a);
    root->appendChild(c);
    // Inserting at 1 puts b between a and c, and c moves from index 1 to 2.
    root->insertChild(b, 1);
    EXPECT_EQ(labels(root.get()), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(b->index(), 1);
    // A node without a parent has no position, shown as index -1, and no sibling.
    EXPECT_EQ(root->index(), -1);
    EXPECT_EQ(a->nextSibling(), b.get());
    EXPECT_EQ(c->nextSibling(), nullptr);
    EXPECT_EQ(root->nextSibling(), nullptr);
    // An index outside the children, at either end, answers null, so callers may probe without
    // checking the count first.
    EXPECT_EQ(root->childAtIndex(3), nullptr);
    EXPECT_EQ(root->childAtIndex(-1), nullptr);

    // Moving a node takes it out of its old place; a cycle is refused.
    a->appendChild(c);
    EXPECT_EQ(labels(root.get()), (QStringList{"a", "b"}));
    EXPECT_EQ(c->parent(), a.get());
    // The root is already above c (root, a, c), so this would close a loop. The call leaves both
    // nodes as they were. A loop of owning child pointers would never be freed, and walks down the
    // tree would not end.
    c->appendChild(root);
    EXPECT_EQ(root->parent(), nullptr);
    EXPECT_EQ(c->numberOfChildren(), 0);
}

TEST(DocOutline, RemovalKeepsNoDanglingParents)
{
    auto root = DocOutline::init();
    auto chapter = node(QStringLiteral("ch"), 1);
    auto only = node(QStringLiteral("only"), 2);
    root->appendChild(node(QStringLiteral("first"), 0));
    root->appendChild(chapter);
    chapter->appendChild(only);

    // Taking out the only child leaves the chapter empty, so it is removed as well. The climb ends
    // at the root, which still holds "first". The local pointers keep both removed nodes alive for
    // the checks below.
    only->removeFromParentRecursively();  // the emptied chapter goes too
    EXPECT_EQ(labels(root.get()), QStringList{"first"});
    EXPECT_EQ(chapter->parent(), nullptr);
    EXPECT_EQ(only->parent(), nullptr);

    // A child kept elsewhere forgets a parent that went away.
    auto kept = node(QStringLiteral("kept"), 4);
    {
        // When the block ends, temp is destroyed while kept lives on through its own pointer. The
        // parent link does not own its target, so it has to be cleared at that moment or it would
        // point at freed memory.
        auto temp = DocOutline::init();
        temp->appendChild(kept);
        EXPECT_EQ(kept->parent(), temp.get());
    }
    EXPECT_EQ(kept->parent(), nullptr);
    EXPECT_EQ(kept->index(), -1);
}

TEST(DocOutline, FindItemByPageIndexComparesUnsigned)
{
    // Children are read in order. For 7 the scan passes 0 and 5 and gives up at 9, since rising
    // pages are assumed. The near lookup answers with the first child past the page: 6 gives 9,
    // and 10 has none.
    auto parent = withChildren(0, {0, 5, 9});
    EXPECT_EQ(parent->findItemByPageIndex(5)->pageIndex(), 5);
    EXPECT_EQ(parent->findItemByPageIndex(7), nullptr);  // stops at 9
    EXPECT_EQ(parent->findItemByPageIndex(12), nullptr);
    EXPECT_EQ(parent->findNearItemByPageIndex(6)->pageIndex(), 9);
    EXPECT_EQ(parent->findNearItemByPageIndex(10), nullptr);

    // -1 reads as the largest number: it ends the scan, and is "near" every page.
    auto unknownFirst = withChildren(0, {-1, 3});
    EXPECT_EQ(unknownFirst->findItemByPageIndex(3), nullptr);
    EXPECT_EQ(unknownFirst->findNearItemByPageIndex(6)->pageIndex(), -1);
}

TEST(DocOutline, FindItemByAnnotation)
{
    // All three annotations give the same answers to these methods, so only their identity can
    // tell them apart in the search.
    struct Anno : IOutlineAnnotation {
        qint64 annoteMode() const override { return 106; }
        bool isMarkupNote() const override { return false; }
        QString contents() const override { return {}; }
        bool hasNoteText() const override { return false; }
        QString type() const override { return QStringLiteral("Highlight"); }
        QColor color() const override { return Qt::yellow; }
        QColor fontColor() const override { return Qt::black; }
    };
    auto a1 = std::make_shared<Anno>(), a2 = std::make_shared<Anno>(), a3 = std::make_shared<Anno>();
    auto root = DocOutline::init();
    auto page = node(QStringLiteral("Page 1"), 0);
    root->appendChild(page);
    auto n1 = node(QString(), 0), n2 = node(QString(), 0);
    n1->setAnnotation(a1);
    n2->setAnnotation(a2);
    page->appendChild(n1);
    page->appendChild(n2);
    // The node is two levels below the root, so the search has to go down through the page node.
    EXPECT_EQ(root->findItemByAnnotation(a2.get()), n2.get());
    // The second argument is a node to try. If it holds the annotation it is the answer; if not,
    // as in the next check, the node is still found elsewhere in the tree.
    EXPECT_EQ(root->findItemByAnnotation(a2.get(), n2.get()), n2.get());
    EXPECT_EQ(root->findItemByAnnotation(a1.get(), n2.get()), n1.get());
    EXPECT_EQ(root->findItemByAnnotation(a3.get()), nullptr);
    // The root and the page node have no annotation. Null must therefore answer null, rather than
    // match a node that has none.
    EXPECT_EQ(root->findItemByAnnotation(nullptr), nullptr);
}

// ---- the page lookup ----

TEST(OutlinePageLookup, DeepestNodeForAPage)
{
    // Three chapters on pages 1, 10 and 20. At each level the lookup takes the last node whose
    // page does not pass the one asked for, and goes down only if that page is not an exact match.
    // For 15 it picks chapter 10, then child 14.
    auto root = DocOutline::init();
    root->appendChild(withChildren(1, {1, 3}));
    root->appendChild(withChildren(10, {10, 12, 14}));
    root->appendChild(withChildren(20, {}));
    // Answers by label and turns a null result into "nil", so that a failed check prints something
    // readable.
    auto at = [&](qint64 page) {
        DocOutline* n = outlineItemForPageIndex(page, root.get());
        return n ? n->label() : QStringLiteral("nil");
    };
    EXPECT_EQ(at(15), QStringLiteral("p14"));   // between chapters: into the earlier one
    EXPECT_EQ(at(11), QStringLiteral("p10"));   // the first child of that chapter
    EXPECT_EQ(at(10), QStringLiteral("p10"));   // an exact chapter stops there
    EXPECT_EQ(at(2), QStringLiteral("p1"));
    EXPECT_EQ(at(0), QStringLiteral("p1"));     // before everything: the first child
    EXPECT_EQ(at(99), QStringLiteral("p20"));
    EXPECT_EQ(outlineItemForPageIndex(5, nullptr), nullptr);

    // A node without children answers for itself, even though its own page is unknown.
    auto leaf = DocOutline::init();
    EXPECT_EQ(outlineItemForPageIndex(5, leaf.get()), leaf.get());

    // The root on a page of its own (a book's home on its first page of
    // text): the entries still answer for it.
    root->setPageIndex(0);
    EXPECT_EQ(at(0), QStringLiteral("p1"));
    EXPECT_EQ(at(1), QStringLiteral("p1"));
    EXPECT_EQ(at(12), QStringLiteral("p12"));
}

TEST(OutlinePageLookup, UnknownPageInTheSearchAnswersNil)
{
    // The lookup halves the range of children, which needs known, rising pages. An unknown page
    // met at the middle leaves no side to choose, so the answer is null.
    auto root = DocOutline::init();
    for (qint64 p : {1, 4, -1, 8})
        root->appendChild(node(QStringLiteral("p%1").arg(p), p));
    // mid = (0 + 3 + 1) / 2 = 2 holds -1.
    EXPECT_EQ(outlineItemForPageIndex(5, root.get()), nullptr);
    // Only the upper middle is looked at: -1 at index 0 is never met.
    auto root2 = DocOutline::init();
    for (qint64 p : {-1, 4, 8})
        root2->appendChild(node(QStringLiteral("p%1").arg(p), p));
    // The first middle is (0 + 2 + 1) / 2 = 1 with page 4, the next is (1 + 2 + 1) / 2 = 2 with
    // page 8. Both lie below 9, so the search moves right and ends at p8.
    EXPECT_EQ(outlineItemForPageIndex(9, root2.get())->label(), QStringLiteral("p8"));
}

TEST(OutlinePageLookup, MatchesALinearScanOnSortedTrees)
{
    // Two levels, sorted pages: the lookup is the last node whose page does
    // not pass P, at each level.
    auto root = DocOutline::init();
    // Chapters start on 0, 10 and so on up to 60 and have c % 4 sections, three pages apart.
    // Chapters 0 and 4 are leaves, so both shapes are covered.
    for (int c = 0; c < 7; ++c) {
        auto ch = node(QStringLiteral("c%1").arg(c), c * 10);
        for (int s = 0; s < c % 4; ++s)
            ch->appendChild(node(QStringLiteral("c%1s%2").arg(c).arg(s), c * 10 + s * 3));
        root->appendChild(ch);
    }
    // Runs past the last node, which is on page 63, to cover the open end of the tree as well.
    for (qint64 p = 0; p < 75; ++p) {
        const DocOutline* expected = nullptr;
        // Pages rise, so each later match overwrites the one before, and the last that fits
        // remains.
        for (const auto& ch : root->children()) {
            if (ch->pageIndex() <= p || !expected)
                expected = ch.get();
        }
        // An exact chapter is not entered: page 20 gives c2, while page 26 goes on to c2s1 on page
        // 23. A chapter without sections, such as c4 for page 45, remains the answer.
        if (expected->pageIndex() != p && expected->numberOfChildren() > 0) {
            const DocOutline* parent = expected;
            expected = nullptr;
            for (const auto& s : parent->children()) {
                if (s->pageIndex() <= p || !expected)
                    expected = s.get();
            }
        }
        // Nodes are compared by pointer, not by label or page, so a chapter and its first section
        // on the same page are told apart.
        EXPECT_EQ(outlineItemForPageIndex(p, root.get()), expected) << "page " << p;
    }
}

// ---- whole-tree operations ----

TEST(DocOutline, PurgeRemovesEmptyNodesOnly)
{
    // The last constructor argument asks for a purge after the build. A node is judged before its
    // children are purged: the parent still has a child at that point and stays, then loses it. Of
    // the four top nodes only the first goes.
    COutline source(std::make_shared<LambdaGenerator>([](COutline& o) {
                        o.insertNewItem();                           // empty: goes
                        add(o, QStringLiteral("Label only"));        // stays
                        DocOutline* withPath = o.insertNewItem();    // stays
                        withPath->setPath(QStringLiteral("a.html"));
                        DocOutline* parent = o.insertNewItem();      // emptied by its own purge: stays
                        o.shiftIn();
                        o.insertNewItem();
                        o.shiftOut();
                        (void)parent;
                    }),
                    QStringLiteral("Book"), true);
    // The source holds on to the tree, so a bare pointer to the root is enough while the source
    // lives.
    const DocOutline* root = source.getRootOutline().get();
    ASSERT_EQ(root->numberOfChildren(), 3);
    EXPECT_EQ(root->childAtIndex(0)->label(), QStringLiteral("Label only"));
    EXPECT_EQ(root->childAtIndex(1)->path(), QStringLiteral("a.html"));
    EXPECT_EQ(root->childAtIndex(2)->numberOfChildren(), 0);

    // Without the purge the empty node remains in the tree.
    COutline unpurged(std::make_shared<LambdaGenerator>([](COutline& o) { o.insertNewItem(); }),
                      QStringLiteral("Book"), false);
    EXPECT_EQ(unpurged.getRootOutline()->numberOfChildren(), 1);
}

TEST(DocOutline, SortByUpperCaseLabel)
{
    auto root = DocOutline::init();
    for (const char* l : {"beta", "Alpha", "gamma", "ALPHA2"})
        root->appendChild(DocOutline::initWithName(QString::fromUtf8(l)));
    // Labels are compared in upper case, so "Alpha" comes before "ALPHA2" as the shorter of two
    // equal beginnings. Compared as written, "ALPHA2" would come first, because "L" sorts before
    // "l".
    root->sort();
    EXPECT_EQ(labels(root.get()), (QStringList{"Alpha", "ALPHA2", "beta", "gamma"}));
    // The comparator says whether its first node belongs before the second, so a greater-than test
    // gives falling order.
    root->sortWithComparator([](const DocOutline& a, const DocOutline& b) { return a.label() > b.label(); });
    EXPECT_EQ(labels(root.get()).first(), QStringLiteral("gamma"));
}

TEST(DocOutline, TocFilesInReadingOrderWithoutRepeats)
{
    // The anchor is cut off and the file is compared, ignoring case, with the last one listed.
    // Nodes without a file are passed over and do not reset that memory, so the second ch1.htm is
    // still a repeat. The final intro.htm follows ch1.htm and is listed again.
    COutline source(std::make_shared<LambdaGenerator>([](COutline& o) {
                        o.insertNewItem()->setRawPath(QStringLiteral("intro.htm"));
                        // The next two nodes go below intro.htm. Children are read before the next
                        // sibling, which gives the reading order.
                        o.shiftIn();
                        o.insertNewItem()->setRawPath(QStringLiteral("INTRO.htm#part"));  // repeat
                        o.insertNewItem()->setRawPath(QStringLiteral("ch1.htm#a"));
                        o.shiftOut();
                        o.insertNewItem()->setLabel(QStringLiteral("no file"));
                        o.insertNewItem()->setRawPath(QStringLiteral("#only-anchor"));
                        o.insertNewItem()->setRawPath(QStringLiteral("ch1.htm"));  // repeat after gaps
                        o.insertNewItem()->setRawPath(QStringLiteral("intro.htm"));  // not consecutive
                    }),
                    QString(), false);
    EXPECT_EQ(source.getRootOutline()->getTocFiles(), (QStringList{"intro.htm", "ch1.htm", "intro.htm"}));
}

TEST(DocOutline, BookmarksAndDescription)
{
    struct Mark : IOutlineBookmark {
        QString text;
        QString label() const override { return text; }
        void setLabel(const QString& l) override { text = l; }
        quint64 pageIndex() const override { return 0; }
    };
    auto root = DocOutline::init();
    auto m = std::make_shared<Mark>();
    auto with = DocOutline::initWithName(QStringLiteral("m"), QStringLiteral("p.html"));
    with->setBookmark(m);
    root->appendChild(DocOutline::initWithName(QStringLiteral("plain")));
    root->appendChild(with);
    // Nodes without a bookmark add nothing to the list, not even a null entry.
    ASSERT_EQ(root->getBookmarks().size(), 1);
    EXPECT_EQ(root->getBookmarks().first(), m);
    EXPECT_TRUE(with->description().startsWith(QStringLiteral("{\n\tname:m\n\tpath:p.html\n\tchildren:")));

    int visited = 0;
    root->setPath(QStringLiteral("/"));
    root->enumerateItems([&](DocOutline*) { ++visited; });
    EXPECT_EQ(visited, 2);  // the "/" root is skipped, its children are not
}

// ---- builder ----

TEST(OutlineBuilder, FreshSourceAppendsToTheRoot)
{
    // Made from a title alone, the source already has a root with the cover as its path, so nodes
    // can be added without a generator.
    COutline source(QStringLiteral("Book"));
    const auto root = source.getRootOutline();
    EXPECT_EQ(root->label(), QStringLiteral("Book"));
    EXPECT_EQ(root->path(), QStringLiteral("#wf_bookcover"));
    DocOutline* first = source.insertNewItem();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->parent(), root.get());
    EXPECT_EQ(first->pageIndex(), -1);
    EXPECT_EQ(source.currentItem(), first);
    EXPECT_EQ(COutline().getRootTitle(), QStringLiteral("Cover"));
}

TEST(OutlineBuilder, ShiftInAndOutNestLevels)
{
    // The builder runs inside the constructor of the source, so these pointers are set before the
    // checks read them. They stay usable because the source owns the nodes.
    DocOutline *chapter = nullptr, *s1 = nullptr, *s2 = nullptr, *next = nullptr;
    COutline source(std::make_shared<LambdaGenerator>([&](COutline& o) {
                        chapter = add(o, QStringLiteral("chapter"));
                        // The node inserted last becomes the parent of the ones that follow, until
                        // the matching shiftOut.
                        o.shiftIn();
                        s1 = add(o, QStringLiteral("s1"));
                        s2 = add(o, QStringLiteral("s2"));
                        o.shiftOut();
                        next = add(o, QStringLiteral("next"));
                        o.shiftOut();
                        o.shiftOut();  // more than were pushed: ignored
                    }),
                    QString(), true);
    const DocOutline* root = source.getRootOutline().get();
    EXPECT_EQ(s1->parent(), chapter);
    EXPECT_EQ(s2->parent(), chapter);
    EXPECT_EQ(next->parent(), root);
    EXPECT_EQ(labels(root), (QStringList{"chapter", "next"}));
}

TEST(OutlineBuilder, RemoveCurrentItemAndStandaloneTree)
{
    auto source = COutline::initForToc();
    // Before anything is inserted the root itself is the current item. This tree has no
    // destination at its root, unlike a source made from a title.
    EXPECT_EQ(source->currentItem(), source->getRootOutline().get());
    EXPECT_EQ(source->getRootOutline()->destination(), nullptr);
    add(*source, QStringLiteral("keep"));
    add(*source, QStringLiteral("drop"));
    // Takes out "drop" and leaves no current item. Insertion still works afterwards: "after" lands
    // on the same level, behind "keep".
    source->removeCurrentItem();
    EXPECT_EQ(source->currentItem(), nullptr);
    add(*source, QStringLiteral("after"));
    EXPECT_EQ(labels(source->getRootOutline().get()), (QStringList{"keep", "after"}));
    DocOutline* n = source->insertNewItem();
    source->setItem(n, QStringLiteral("x.html"));
    EXPECT_EQ(n->path(), QStringLiteral("x.html"));
}

// ---- sources ----

class FakeOutlineDocument : public IOutlineDocument {
public:
    // A document held in memory. The generators start out null, which stands for a document that
    // offers none, and the tests fill in what they need.
    std::shared_ptr<DocOutline> outlineRoot() const override { return root; }
    void setOutlineRoot(std::shared_ptr<DocOutline> r) override
    {
        root = std::move(r);
        // Counts the calls, since a root that is null afterwards does not show whether the setter
        // ran.
        ++rootSets;
    }
    std::shared_ptr<ZOduTOCGenerator> getTOCGenerator() override { return toc; }
    std::shared_ptr<ZOduTOCGenerator> getIndexGenerator() override { return index; }
    void setIndexRoot(std::shared_ptr<DocOutline> r) override { indexRoot = std::move(r); }
    std::shared_ptr<ZOduTOCGenerator> getAnnotationGenerator() override { return annotations; }

    std::shared_ptr<DocOutline> root, indexRoot;
    std::shared_ptr<ZOduTOCGenerator> toc, index, annotations;
    int rootSets = 0;
};

TEST(OutlineSources, ContentsSource)
{
    FakeOutlineDocument doc;
    // A document that already has a root gets it wrapped, not rebuilt. As this root has a
    // destination, it also serves as the top row.
    doc.root = DocOutline::initWithName(QStringLiteral("old"), QStringLiteral("#wf_bookcover"));
    auto wrapped = COutline::newTOCSource(QStringLiteral("Title"), &doc);
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(wrapped->getRootOutline(), doc.root);
    EXPECT_EQ(wrapped->topOutline(), doc.root.get());

    doc.root.reset();
    // Neither a root nor a generator: no source is made and the document stays without a root. The
    // setter has run once over the two calls so far.
    EXPECT_EQ(COutline::newTOCSource(QStringLiteral("Title"), &doc), nullptr);
    EXPECT_EQ(doc.root, nullptr);
    EXPECT_EQ(doc.rootSets, 1);

    doc.toc = std::make_shared<LambdaGenerator>([](COutline& o) {
        o.insertNewItem();
        add(o, QStringLiteral("Chapter"));
    });
    auto built = COutline::newTOCSource(QStringLiteral("Title"), &doc);
    ASSERT_TRUE(built);
    EXPECT_EQ(built->name(), QStringLiteral("TOC outline"));
    // The document and the source share the same tree, so a change made through one shows in the
    // other.
    EXPECT_EQ(doc.root, built->getRootOutline());
    EXPECT_EQ(labels(doc.root.get()), QStringList{"Chapter"});  // purged

    // A wrapped root without destination shows under a top row of its own.
    auto bare = DocOutline::init();
    bare->appendChild(DocOutline::initWithName(QStringLiteral("x")));
    COutline around(bare, QStringLiteral("Top"));
    EXPECT_NE(around.topOutline(), bare.get());
    EXPECT_EQ(around.topOutline()->label(), QStringLiteral("Top"));
    EXPECT_EQ(around.topOutline()->path(), QStringLiteral("#wf_bookcover"));
    // The extra top row reports the children of the wrapped root as its own.
    EXPECT_EQ(around.numberOfChildrenOfItem(around.topOutline()), 1);
}

TEST(OutlineSources, IndexAnnotationAndBookmarkSources)
{
    FakeOutlineDocument doc;
    // Without an index generator there is nothing to build, and the caller gets null rather than
    // an empty source.
    EXPECT_EQ(COutline::newIndexSource(QStringLiteral("Index"), &doc), nullptr);
    doc.index = std::make_shared<LambdaGenerator>([](COutline& o) {
        add(o, QStringLiteral("apple"), -1, QStringLiteral("fruit.html#apple"));
        add(o, QStringLiteral("pear"), -1, QStringLiteral("fruit.html#pear"));
    });
    auto index = COutline::newIndexSource(QStringLiteral("Index"), &doc);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->name(), QStringLiteral("Index outline"));
    EXPECT_EQ(doc.indexRoot, index->getRootOutline());
    // The index root takes the path of the first entry, so opening the top row leads to a place in
    // the book.
    EXPECT_EQ(doc.indexRoot->path(), QStringLiteral("fruit.html#apple"));

    EXPECT_EQ(COutline::newAnnotationSource(QStringLiteral("Notes"), &doc, nullptr), nullptr);
    // Inserts a node with no content, which a purge would remove. That it survives shows that
    // notes are not purged.
    auto gen = std::make_shared<LambdaGenerator>([](COutline& o) { o.insertNewItem(); });
    doc.annotations = gen;
    QObject view;
    auto notes = COutline::newAnnotationSource(QStringLiteral("Notes"), &doc, &view);
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->name(), QStringLiteral("Annotation outline"));
    // A value other than 0 also shows that the overload with filters was used, not the plain one.
    EXPECT_EQ(gen->seenFilters, 0x11111);
    EXPECT_EQ(gen->docView, &view);
    // The annotation root is placed on page 0, where a new node would otherwise have -1. The
    // bookmark root below gets the same.
    EXPECT_EQ(notes->getRootOutline()->pageIndex(), 0);
    EXPECT_EQ(notes->getRootOutline()->numberOfChildren(), 1);  // not purged
    COutline::reloadAnnotationSource(notes.get(), &doc, &view);
    EXPECT_EQ(notes->getRootOutline()->numberOfChildren(), 1);  // rebuilt, not doubled

    // Bookmarks come from a registered factory, not from the document. With none registered the
    // answer is null.
    EXPECT_EQ(COutline::newBookmarkSource(QStringLiteral("Marks"), &doc, &view), nullptr);
    COutline::setBookmarksGeneratorFactory([](IOutlineDocument*, QObject*) {
        return std::make_shared<LambdaGenerator>([](COutline& o) { add(o, QStringLiteral("mark")); });
    });
    auto marks = COutline::newBookmarkSource(QStringLiteral("Marks"), &doc, &view);
    // The factory is shared by all sources in the process. It is taken back here so that later
    // tests, and a repeat of this one, start without it.
    COutline::setBookmarksGeneratorFactory(nullptr);
    ASSERT_TRUE(marks);
    EXPECT_EQ(marks->name(), QStringLiteral("Bookmark outline"));
    EXPECT_EQ(marks->getRootOutline()->pageIndex(), 0);
}

// ---- answers to a view and editing ----

struct Mark : IOutlineBookmark {
    // The text can be read directly, so a test can see whether an edited label was written back to
    // the bookmark.
    QString text;
    QString label() const override { return text; }
    void setLabel(const QString& l) override { text = l; }
    quint64 pageIndex() const override { return 2; }
};

struct RecordingDelegate : IOutlineDelegate {
    // The answers contain the argument they were given, so a check shows both that the delegate
    // was asked and for which page.
    QString getPageLabelAtIndex(qint64 index) const override { return QStringLiteral("label%1").arg(index); }
    void outlineViewSelectionDidChange(COutline*, DocOutline* selected) override { lastSelected = selected; }
    QString getContextStringFromSelection(const CDocSelection& s) const override
    {
        return QStringLiteral("around page %1").arg(s.pageIdx());
    }
    // Keeps the label as it is at the time of the call. This also shows that the bookmark already
    // had its new text when the delegate was told to store it.
    void updateBookmarkLabel(const std::shared_ptr<IOutlineBookmark>& b) override { stored << b->label(); }
    DocOutline* lastSelected = nullptr;
    QStringList stored;
};

TEST(OutlineView, ObjectValuesByColumn)
{
    RecordingDelegate delegate;
    COutline source(std::make_shared<LambdaGenerator>([](COutline& o) {
                        add(o, QStringLiteral(" Chapter\n1 "), 4);
                        add(o, QStringLiteral("unknown"), -1);
                    }),
                    QStringLiteral("My Book"), false);
    // The source is given a plain pointer. The delegate is declared first and so is destroyed
    // after the source.
    source.setDelegate(&delegate);
    DocOutline* top = source.topOutline();
    DocOutline* ch = source.childOfItem(0, top);
    DocOutline* unknown = source.childOfItem(1, top);
    // A null item stands for the level above the tree, whose single child is the top row. Any
    // other index there gives null.
    EXPECT_EQ(source.childOfItem(0, nullptr), top);
    EXPECT_EQ(source.childOfItem(1, nullptr), nullptr);
    EXPECT_EQ(source.childOfItem(2, top), nullptr);

    // An empty column name means the main column, which shows the cleaned label: outer spaces go
    // and the line break becomes a space.
    EXPECT_EQ(source.objectValue(ch, QString()).toString(), QStringLiteral("Chapter 1"));
    EXPECT_EQ(source.objectValue(top, QString()).toString(), QStringLiteral("My Book"));
    EXPECT_FALSE(source.objectValue(ch, QStringLiteral("scoreColumn")).isValid());
    // The thumbnail column gets its text from the delegate, which is asked with the page index as
    // stored, 4.
    EXPECT_EQ(source.objectValue(ch, QStringLiteral("thumb")).toString(), QStringLiteral("label4"));
    // Pages are stored from 0 and shown from 1, so 4 reads "5" and an unknown page, -1, reads "0".
    EXPECT_EQ(source.objectValue(ch, QStringLiteral("PageIndex")).toString(), QStringLiteral("5"));
    EXPECT_EQ(source.objectValue(unknown, QStringLiteral("PageIndex")).toString(), QStringLiteral("0"));
    // A node without an annotation shows its label in the type column as written, without the
    // cleaning done for the main column.
    EXPECT_EQ(source.objectValue(ch, QStringLiteral("AnnotationType")).toString(), QStringLiteral(" Chapter\n1 "));
    EXPECT_FALSE(source.objectValue(ch, QStringLiteral("AnnotationContents")).isValid());

    // The top row is a heading: it counts as a group and gets no outline cell, yet it can be
    // expanded.
    EXPECT_TRUE(source.isGroupItem(top));
    EXPECT_FALSE(source.isGroupItem(ch));
    EXPECT_FALSE(source.shouldShowOutlineCell(top));
    EXPECT_TRUE(source.isItemExpandable(nullptr));
    EXPECT_TRUE(source.isItemExpandable(top));
    EXPECT_FALSE(source.isItemExpandable(ch));
    EXPECT_EQ(source.numberOfChildrenOfItem(nullptr), 1);

    source.selectionDidChange(ch);
    EXPECT_EQ(delegate.lastSelected, ch);
}

TEST(OutlineView, ThumbnailListIsFlat)
{
    COutline source(std::make_shared<LambdaGenerator>([](COutline& o) {
                        add(o, QStringLiteral("a"), 0);
                        o.shiftIn();
                        add(o, QStringLiteral("a1"), 1);
                        o.shiftOut();
                    }),
                    QString(), false);
    const auto kind = COutline::ListKind::Thumbnails;
    DocOutline* a = source.childOfItem(0, source.topOutline());
    // Node a does have a child, but a thumbnail list stops below the top row and reports none. The
    // same node answers 1 in the default kind.
    EXPECT_EQ(source.numberOfChildrenOfItem(a, kind), 0);
    EXPECT_EQ(source.numberOfChildrenOfItem(a), 1);
    EXPECT_FALSE(source.isItemExpandable(a, kind));
    // The level above the top row is not expandable in this kind, in contrast to the default one.
    // The top row still is, or the pages could not be shown.
    EXPECT_FALSE(source.isItemExpandable(nullptr, kind));
    EXPECT_TRUE(source.isItemExpandable(source.topOutline(), kind));
}

TEST(OutlineView, RowHeights)
{
    COutline source(QStringLiteral("t"));
    DocOutline* n = source.insertNewItem();
    DocOutline* top = source.topOutline();
    // In the annotation list the top row is a little taller than the others.
    EXPECT_EQ(source.heightOfRowByItem(top, COutline::ListKind::Annotation), 22.0);
    EXPECT_EQ(source.heightOfRowByItem(n, COutline::ListKind::Annotation), 20.0);
    // The height passed in counts only for the hits of a search list. The top row there and the
    // rows of a contents list keep 20.
    EXPECT_EQ(source.heightOfRowByItem(top, COutline::ListKind::Search, 31.0), 20.0);
    EXPECT_EQ(source.heightOfRowByItem(n, COutline::ListKind::Search, 31.0), 31.0);
    EXPECT_EQ(source.heightOfRowByItem(n, COutline::ListKind::Contents, 31.0), 20.0);
}

TEST(OutlineView, BookmarkLabelEditing)
{
    RecordingDelegate delegate;
    auto mark = std::make_shared<Mark>();
    mark->text = QStringLiteral("Old");
    COutline source(QStringLiteral("t"));
    source.setDelegate(&delegate);
    DocOutline* n = source.insertNewItem();
    n->setLabel(QStringLiteral("Old"));
    n->setBookmark(mark);
    DocOutline* plain = source.insertNewItem();

    QObject receiver;
    int posted = 0;
    // Counts the posts and checks what they carry. A QVariant gives a default value, here a null
    // pointer, when asked for a type it cannot convert to, so the sender must store exactly this
    // shared pointer type.
    Notify::observe(&receiver, CBookViewDidUpdateBookmarkNotification, nullptr, [&](const Notification& note) {
        ++posted;
        EXPECT_EQ(note.sender, &source);
        EXPECT_EQ(note.userInfo.value(QStringLiteral("bookmark")).value<std::shared_ptr<IOutlineBookmark>>(), mark);
    });

    // Editing needs both a node with a bookmark and the bookmark list. Either one alone is
    // refused.
    EXPECT_FALSE(source.shouldEditItem(plain, COutline::ListKind::Bookmark));
    EXPECT_FALSE(source.shouldEditItem(n, COutline::ListKind::Contents));
    EXPECT_FALSE(COutline::textShouldEndEditing(QString()));

    ASSERT_TRUE(source.shouldEditItem(n, COutline::ListKind::Bookmark));
    // A refused text also ends the edit, as the next check shows, so each further attempt has to
    // start with shouldEditItem again.
    EXPECT_FALSE(source.endEditing(QString()));  // refused
    EXPECT_EQ(source.editedNode(), nullptr);
    ASSERT_TRUE(source.shouldEditItem(n, COutline::ListKind::Bookmark));
    // An unchanged text answers false too. The delegate and the observers hear nothing, which
    // avoids a needless save.
    EXPECT_FALSE(source.endEditing(QStringLiteral("Old")));  // same text: nothing stored
    EXPECT_TRUE(delegate.stored.isEmpty());
    EXPECT_EQ(posted, 0);

    ASSERT_TRUE(source.shouldEditItem(n, COutline::ListKind::Bookmark));
    // An accepted text reaches four places: the node, the bookmark, the delegate and, through one
    // notification, the observers.
    EXPECT_TRUE(source.endEditing(QStringLiteral("New")));
    EXPECT_EQ(n->label(), QStringLiteral("New"));
    EXPECT_EQ(mark->text, QStringLiteral("New"));
    EXPECT_EQ(delegate.stored, QStringList{"New"});
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(source.editedNode(), nullptr);

    // A node without a bookmark cannot become the edited one, so the request leaves the edit state
    // empty.
    source.setBookmarkEditingItem(plain);
    EXPECT_EQ(source.editedNode(), nullptr);
    source.setBookmarkEditingItem(n);
    EXPECT_EQ(source.editedNode(), n);
}

struct CellAnno : IOutlineAnnotation {
    // The mode and the note flag can be set for each test. The two colours differ, so a result
    // shows which of them was taken.
    int mode = 106;
    bool markupNote = false;
    qint64 annoteMode() const override { return mode; }
    bool isMarkupNote() const override { return markupNote; }
    QString contents() const override { return QStringLiteral("note text"); }
    bool hasNoteText() const override { return markupNote; }
    QString type() const override { return QStringLiteral("Highlight"); }
    QColor color() const override { return Qt::yellow; }
    QColor fontColor() const override { return Qt::blue; }
};

TEST(OutlineView, AnnotationCells)
{
    COutline source(QStringLiteral("t"));
    // The annotation outlives this function because the node shares it. The node itself belongs to
    // the source.
    auto makeNode = [&](int mode, bool markupNote) {
        auto a = std::make_shared<CellAnno>();
        a->mode = mode;
        a->markupNote = markupNote;
        DocOutline* n = source.insertNewItem();
        n->setAnnotation(a);
        return n;
    };
    DocOutline* highlightNote = makeNode(106, true);
    DocOutline* freeText = makeNode(103, false);

    // A markup annotation that carries a note gets a kind of its own, 210 in place of its mode
    // 106, and brings the note text along.
    auto info = source.annotationCellInfo(highlightNote, QStringLiteral("AnnotationType"));
    EXPECT_EQ(info.type, 210);
    EXPECT_EQ(info.additionalText, QStringLiteral("note text"));
    EXPECT_EQ(info.color, QColor(Qt::yellow));
    EXPECT_FALSE(info.isGroup);

    info = source.annotationCellInfo(freeText, QString());  // full-width row
    // Free text keeps its mode as the kind and takes its colour from the font, since the text
    // itself is what is coloured. It reports no note, so no extra text is given.
    EXPECT_EQ(info.type, 103);
    EXPECT_EQ(info.color, QColor(Qt::blue));
    EXPECT_TRUE(info.additionalText.isEmpty());

    // The annotation is drawn in the type column, so the same node gives an empty cell here.
    info = source.annotationCellInfo(highlightNote, QStringLiteral("AnnotationContents"));
    EXPECT_EQ(info.type, 0);
    EXPECT_TRUE(info.additionalText.isEmpty());

    info = source.annotationCellInfo(source.topOutline(), QString());
    EXPECT_TRUE(info.isGroup);
    EXPECT_EQ(info.type, 0);

    EXPECT_EQ(source.objectValue(highlightNote, QStringLiteral("AnnotationType")).toString(),
              QStringLiteral("Highlight"));
    // The measured height is used if it is positive. A result of 0 falls back to the height of 20
    // below.
    EXPECT_EQ(source.heightOfRowByItem(highlightNote, COutline::ListKind::Annotation, 20.0,
                                       [](const DocOutline*) { return 57.0; }),
              57.0);
    EXPECT_EQ(source.heightOfRowByItem(highlightNote, COutline::ListKind::Annotation, 20.0,
                                       [](const DocOutline*) { return 0.0; }),
              20.0);
}

TEST(OutlineView, SearchRankAndContext)
{
    RecordingDelegate delegate;
    COutline source(QStringLiteral("Search results"));
    source.setDelegate(&delegate);
    // With a null path the selection is the destination, and the tool tip needs it to ask the
    // delegate for the surrounding text.
    auto hit = ScoredDocOutline::initWithName(QStringLiteral("hit"), QString(),
                                              CDocSelection::initWithPageIdx(6, QStringLiteral("w"), 1.5f), 1.5f);
    source.getRootOutline()->appendChild(hit);
    source.getRootOutline()->appendChild(DocOutline::initWithName(QStringLiteral("plain"), QStringLiteral("a.html")));
    // The rank means two things: on the top row it is the number of hits, on a hit it is the
    // score.
    EXPECT_EQ(source.searchRank(source.topOutline()).toLongLong(), 2);
    EXPECT_DOUBLE_EQ(source.searchRank(hit.get()).toDouble(), 1.5);
    EXPECT_EQ(source.searchToolTip(hit.get()), QStringLiteral("around page 6"));
    // This node leads to a path and has no selection, so there is no context to show.
    EXPECT_TRUE(source.searchToolTip(source.getRootOutline()->childAtIndex(1)).isEmpty());
}

// ---- the Qt item model ----

// Collects the tester's complaints instead of aborting the run.
class TesterFailures {
public:
    // Must be created before the model tester, which checks the model as soon as it is
    // constructed. Only one may live at a time, as the list is shared.
    TesterFailures()
    {
        s_failures.clear();
        m_previous = qInstallMessageHandler(&TesterFailures::handler);
    }
    // Puts the former handler back, so messages of later tests go where they went before.
    ~TesterFailures() { qInstallMessageHandler(m_previous); }
    const QStringList& failures() const { return s_failures; }

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        // In warning mode the tester marks its complaints with this word. Other messages are
        // swallowed while the handler is installed.
        if (type >= QtWarningMsg && message.contains(QLatin1String("FAIL!")))
            s_failures << message;
    }
    // Qt takes a plain function as the message handler, with no room for an object pointer, so the
    // list has to be static.
    static inline QStringList s_failures;
    QtMessageHandler m_previous = nullptr;
};

// Chapter c starts on page c * 10 and has c % 3 sections: five chapters get 0, 1, 2, 0 and 1. The
// model thus meets rows with and without children.
std::shared_ptr<LambdaGenerator> bookGenerator(int chapters)
{
    return std::make_shared<LambdaGenerator>([chapters](COutline& o) {
        for (int c = 0; c < chapters; ++c) {
            add(o, QStringLiteral("Chapter %1").arg(c), c * 10, QStringLiteral("#ch%1").arg(c));
            o.shiftIn();
            for (int s = 0; s < c % 3; ++s)
                add(o, QStringLiteral("Section %1.%2").arg(c).arg(s), c * 10 + s);
            // Runs for chapters without sections too, since each shiftIn needs its partner.
            // Otherwise the next chapter would end up below this one.
            o.shiftOut();
        }
    });
}

TEST(OutlineItemModel, PassesTheModelTesterThroughRebuilds)
{
    TesterFailures failures;
    COutline source(bookGenerator(5), QStringLiteral("Book"), true);
    COutlineItemModel model(&source, {QString(), QStringLiteral("PageIndex")});
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);

    ASSERT_EQ(model.rowCount(), 1);
    const QModelIndex top = model.index(0, 0);
    EXPECT_EQ(top.data().toString(), QStringLiteral("Book"));
    EXPECT_TRUE(top.data(COutlineItemModel::IsGroupRole).toBool());
    EXPECT_EQ(model.rowCount(top), 5);
    const QModelIndex ch2 = model.index(2, 0, top);
    EXPECT_EQ(ch2.data().toString(), QStringLiteral("Chapter 2"));
    // Chapter 2 is on page 20, and the page column counts from 1.
    EXPECT_EQ(model.index(2, 1, top).data().toString(), QStringLiteral("21"));
    EXPECT_EQ(model.rowCount(ch2), 2);
    // Going down and up again must give the same index, which a view relies on to keep its place.
    EXPECT_EQ(model.parent(model.index(1, 0, ch2)), ch2);
    EXPECT_EQ(model.parent(ch2), top);
    EXPECT_EQ(model.indexOfNode(COutlineItemModel::nodeOf(ch2)), ch2);
    EXPECT_FALSE(model.flags(ch2) & Qt::ItemIsEditable);

    // Rebuilds and sorts reset the model on their own.
    source.loadWithGenerator(bookGenerator(3), true);  // appends three more chapters
    // Five chapters plus three. The top index is fetched anew, because a model reset makes the
    // indexes taken before it invalid.
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 8);
    source.sort();
    source.setTopOutline(DocOutline::init());  // a root without destination: a top row of its own
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
    // A node appended directly is a change the source is not told about. The begin and end calls
    // around it let the model reset, or its row counts would no longer match what the view has
    // seen.
    source.beginTreeChange();
    source.getRootOutline()->appendChild(DocOutline::initWithName(QStringLiteral("late")));
    source.endTreeChange();
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 1);
    // The tester follows the signals of the model during all the steps above, so its complaints
    // are read at the end.
    EXPECT_TRUE(failures.failures().isEmpty()) << failures.failures().join(QLatin1Char('\n')).toStdString();
}

TEST(OutlineItemModel, ThumbnailAndBookmarkLists)
{
    TesterFailures failures;
    COutline thumbs(bookGenerator(4), QStringLiteral("Pages"), true);
    COutlineItemModel thumbModel(&thumbs, {QStringLiteral("thumb")}, COutline::ListKind::Thumbnails);
    {
        QAbstractItemModelTester tester(&thumbModel, QAbstractItemModelTester::FailureReportingMode::Warning);
        const QModelIndex top = thumbModel.index(0, 0);
        EXPECT_EQ(thumbModel.rowCount(top), 4);
        // Chapter 2 has two sections in the tree, but the flat list hides them and its flag below
        // tells views not to look for children.
        EXPECT_EQ(thumbModel.rowCount(thumbModel.index(2, 0, top)), 0);
        EXPECT_TRUE(thumbModel.flags(thumbModel.index(2, 0, top)) & Qt::ItemNeverHasChildren);
    }

    RecordingDelegate delegate;
    COutline marks(QStringLiteral("Bookmarks"));
    marks.setDelegate(&delegate);
    auto mark = std::make_shared<Mark>();
    mark->text = QStringLiteral("Old");
    DocOutline* n = marks.insertNewItem();
    n->setLabel(QStringLiteral("Old"));
    n->setBookmark(mark);
    COutlineItemModel markModel(&marks, {QString()}, COutline::ListKind::Bookmark);
    QAbstractItemModelTester tester(&markModel, QAbstractItemModelTester::FailureReportingMode::Warning);
    const QModelIndex row = markModel.index(0, 0, markModel.index(0, 0));
    // A row can be edited here because the list kind is Bookmark and its node has a bookmark.
    EXPECT_TRUE(markModel.flags(row) & Qt::ItemIsEditable);
    // The rule against empty texts holds for edits through the model too. The refusal leaves the
    // row usable for the next attempt.
    EXPECT_FALSE(markModel.setData(row, QString()));
    EXPECT_TRUE(markModel.setData(row, QStringLiteral("Chapter two")));
    EXPECT_EQ(row.data().toString(), QStringLiteral("Chapter two"));
    // The refused edit left no trace: a single label was stored.
    EXPECT_EQ(delegate.stored, QStringList{"Chapter two"});
    EXPECT_TRUE(failures.failures().isEmpty()) << failures.failures().join(QLatin1Char('\n')).toStdString();
}

TEST(OutlineItemModel, RolesOfAnnotationAndSearchLists)
{
    COutline notes(QStringLiteral("Notes"));
    auto a = std::make_shared<CellAnno>();
    a->markupNote = true;
    notes.insertNewItem()->setAnnotation(a);
    COutlineItemModel noteModel(&notes, {QStringLiteral("AnnotationType"), QStringLiteral("AnnotationContents")},
                                COutline::ListKind::Annotation);
    // Gives the measured height for note rows. The top row does not use it and keeps 22, as
    // checked below.
    noteModel.setHeightForItem([](const DocOutline*) { return 48.0; });
    const QModelIndex top = noteModel.index(0, 0);
    const QModelIndex typeCell = noteModel.index(0, 0, top);
    // The roles carry the same answers as annotationCellInfo: mode 106 with a note gives kind 210,
    // and the second column gives 0.
    EXPECT_EQ(typeCell.data(COutlineItemModel::AnnotationKindRole).toInt(), 210);
    EXPECT_EQ(typeCell.data(COutlineItemModel::AnnotationTextRole).toString(), QStringLiteral("note text"));
    EXPECT_EQ(typeCell.data(COutlineItemModel::AnnotationColorRole).value<QColor>(), QColor(Qt::yellow));
    EXPECT_EQ(noteModel.index(0, 1, top).data(COutlineItemModel::AnnotationKindRole).toInt(), 0);
    EXPECT_EQ(typeCell.data(Qt::SizeHintRole).toSize().height(), 48);
    EXPECT_EQ(top.data(Qt::SizeHintRole).toSize().height(), 22);

    RecordingDelegate delegate;
    COutline results(QStringLiteral("Search results"));
    results.setDelegate(&delegate);
    results.getRootOutline()->appendChild(ScoredDocOutline::initWithName(
        QStringLiteral("hit"), QString(), CDocSelection::initWithPageIdx(3, QString(), 2.0f), 2.0f));
    COutlineItemModel resultModel(&results, {QString()}, COutline::ListKind::Search);
    const QModelIndex rtop = resultModel.index(0, 0);
    // One hit below the top row, so its rank is 1, while the hit itself reports its score of 2.0.
    EXPECT_EQ(rtop.data(COutlineItemModel::RankRole).toInt(), 1);
    EXPECT_DOUBLE_EQ(resultModel.index(0, 0, rtop).data(COutlineItemModel::RankRole).toDouble(), 2.0);
    EXPECT_EQ(resultModel.index(0, 0, rtop).data(Qt::ToolTipRole).toString(), QStringLiteral("around page 3"));
    // The annotation roles have no value in a search list, not even the 0 that an empty annotation
    // cell gives.
    EXPECT_FALSE(resultModel.index(0, 0, rtop).data(COutlineItemModel::AnnotationKindRole).isValid());
}

TEST(OutlineItemModel, SourceGoingAwayEmptiesTheModel)
{
    // Held by pointer so that the source can be destroyed while the model still exists.
    auto source = std::make_unique<COutline>(bookGenerator(2), QStringLiteral("Book"), true);
    COutlineItemModel model(source.get(), {QString()});
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    EXPECT_EQ(model.rowCount(), 1);
    source.reset();
    // The model refers to a source it does not own, so it has to notice the destruction and report
    // no rows. Otherwise a view still attached would make it read freed memory.
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(model.index(0, 0).isValid());
}

} // namespace
