// Web-book annotations as the notes file keeps them: position strings are
// taken apart at their fixed places, every kind goes through the notes
// file's archive and comes back the same, older files are migrated, and a
// note whose position can't be placed is kept whole (never dropped, never
// thinned out by a save).
#include "annotations/CXMLAnnotation.h"
#include "annotations/NotesStore.h"
#include "platform/KeyedArchive.h"
#include "platform/StoredNames.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace wf;

TEST(XMLAnnotation, PositionStringsAreTakenApartAtTheirPlaces)
{
    const auto a = CXMLAnnotation::annotationWithSelectionPosition(QStringLiteral("[106,#ffcc00](3)a/b#c/d"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->annotationType(), 106);
    EXPECT_EQ(a->hexColor(), "#ffcc00");
    EXPECT_FALSE(a->color().isValid());  // the view sets it
    EXPECT_EQ(a->pageIndex(), 3);
    EXPECT_EQ(a->selPosition(), "(3)a/b#c/d");
    EXPECT_EQ(a->pageSelPos(), "(3)a/b");
    EXPECT_EQ(a->inPagePosition(), "a/b");

    const auto plain = CXMLAnnotation::annotationWithSelectionPosition(QStringLiteral("[108,#00ff00](12)wf_fs_3/10/5/k"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->pageSelPos(), plain->selPosition());
    EXPECT_EQ(plain->pageIndex(), 12);

    for (const char* bad : {"[106,#ffcc00](3", "[106,#ffcc00]3)a", "", "[106,#ffcc00])3(a"})
        EXPECT_FALSE(CXMLAnnotation::annotationWithSelectionPosition(QString::fromLatin1(bad))) << bad;
}

TEST(XMLAnnotation, EveryKindComesBackFromTheNotesFile)
{
    struct Case {
        qint64 kind;
        const char* type;
        const char* contents;  // nullptr: none
        const char* link;      // nullptr: none
        bool markup;
        bool noteText;
    };
    const Case cases[] = {
        {104, "Text", "a note", nullptr, false, true},
        {105, "Link", "ignored words", "https://example.org/x?y=1", false, false},
        {106, "Highlight", nullptr, nullptr, true, false},
        {106, "Highlight", "with a note <b>&amp;</b>", nullptr, true, true},
        {107, "StrikeOut", nullptr, nullptr, true, false},
        {108, "Underline", "", nullptr, true, false},
        {0, "markup", nullptr, nullptr, false, false},
    };
    wftest::ScopedXdg xdg;
    QVariantList notes;
    for (const Case& c : cases) {
        auto a = std::make_shared<CXMLAnnotation>(c.kind);
        a->setSelPosition(QStringLiteral("(7)wf_fs_2/120/%1/abc#inner").arg(c.kind));
        a->setPageIndex(7);
        a->setNotationColor(QColor(QStringLiteral("#12ab34")));
        if (c.contents)
            a->setContents(QString::fromUtf8(c.contents));
        if (c.link)
            a->setLinkURL(QString::fromUtf8(c.link));
        a->setRangeText(QStringLiteral("the <i>marked</i> words"));
        EXPECT_EQ(a->type(), c.type) << c.kind;
        EXPECT_EQ(a->isMarkup(), c.markup) << c.kind;
        EXPECT_EQ(a->hasNoteText(), c.noteText) << c.kind;
        EXPECT_FALSE(a->isLink()) << c.kind;
        notes.append(a->noteProperties());
    }
    const QString path = noteFilePath(QStringLiteral("0123456789abcdef0123456789abcdef"), false);
    ASSERT_TRUE(saveNoteData(path, archivedNotesData(notes)));
    const NotesFileContents read = readNotesFile(path);
    ASSERT_EQ(read.state, NotesFileContents::Read);
    qint64 version = 0;
    const QVariantList back = migrateXmlNotes(read.root, &version);
    EXPECT_EQ(version, 170);
    ASSERT_EQ(back.size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < back.size(); ++i) {
        const Case& c = cases[i];
        const auto a = CXMLAnnotation::initNoteWithProperties(back.at(i).toMap());
        ASSERT_TRUE(a);
        EXPECT_EQ(a->annotationType(), c.kind);
        EXPECT_EQ(a->selPosition(), QStringLiteral("(7)wf_fs_2/120/%1/abc#inner").arg(c.kind));
        EXPECT_EQ(a->pageSelPos(), QStringLiteral("(7)wf_fs_2/120/%1/abc").arg(c.kind));
        EXPECT_EQ(a->pageIndex(), 7);
        EXPECT_EQ(a->hexColor(), "#12ab34");
        EXPECT_TRUE(a->useAsNotationColor(QColor(QStringLiteral("#12ab34"))));
        EXPECT_EQ(a->contents(), c.contents ? QString::fromUtf8(c.contents) : QString()) << c.kind;
        EXPECT_EQ(a->linkURL(), c.link ? QString::fromUtf8(c.link) : QString()) << c.kind;
        EXPECT_EQ(a->getTipText(), "the <i>marked</i> words");
        EXPECT_FALSE(a->isUnresolved());
        // Saved again, nothing changes.
        EXPECT_EQ(a->noteProperties(), back.at(i).toMap()) << c.kind;
    }
}

TEST(XMLAnnotation, OldFilesAreMigratedAndDamagedNotesKeptWhole)
{
    // A file of version 169: notes were kind 104 then, highlights now.
    QVariantMap oldNote{{QStringLiteral("annotationType"), 104},
                        {QStringLiteral("selPosition"), QStringLiteral("(2)x/1/2/q")},
                        {QStringLiteral("contents"), QStringLiteral("old")}};
    QVariantMap root{{QStringLiteral("version"), 169}, {QStringLiteral("notes"), QVariantList{oldNote}}};
    qint64 version = 0;
    const QVariantList migrated = migrateXmlNotes(root, &version);
    EXPECT_EQ(version, 169);
    ASSERT_EQ(migrated.size(), 1);
    const auto a = CXMLAnnotation::initNoteWithProperties(migrated.first().toMap());
    EXPECT_EQ(a->annotationType(), 106);
    EXPECT_TRUE(a->isMarkupNote());

    // Values of the wrong type are ignored; a missing page is 0 and a
    // missing kind is 0 ("markup"); a note with no usable position is kept
    // as unresolved with every key it had, also the ones not read here.
    const QVariantMap damaged{{QStringLiteral("annotationType"), QStringLiteral("x")},
                              {QStringLiteral("contents"), 12},
                              {QStringLiteral("color"), QStringLiteral("red")},
                              {QStringLiteral("selPosition"), QVariantList{1, 2}},
                              {QStringLiteral("futureKey"), QStringLiteral("kept")}};
    const auto d = CXMLAnnotation::initNoteWithProperties(damaged);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->isUnresolved());
    EXPECT_EQ(d->pageIndex(), 0);
    EXPECT_EQ(d->annotationType(), 0);
    EXPECT_EQ(d->type(), "markup");
    EXPECT_TRUE(d->contents().isEmpty());
    const QVariantMap again = d->noteProperties();
    EXPECT_EQ(again.value(QStringLiteral("futureKey")).toString(), "kept");

    // A position of another layout (or garbage) is not this class's to
    // judge: it is kept as given.
    const auto other = CXMLAnnotation::initNoteWithProperties(
        {{QStringLiteral("selPosition"), QStringLiteral("(4)0/1/2:3,0/1/2:9")}, {QStringLiteral("pageIndex"), 4}});
    EXPECT_FALSE(other->isUnresolved());
    EXPECT_EQ(other->noteProperties().value(QStringLiteral("selPosition")).toString(), "(4)0/1/2:3,0/1/2:9");
}

TEST(XMLAnnotation, NestingAndTheLibrarysView)
{
    auto outer = std::make_shared<CXMLAnnotation>(106);
    auto inner = std::make_shared<CXMLAnnotation>(108);
    outer->addSubAnnotation(inner);
    outer->addSubAnnotation(inner);
    outer->addSubAnnotation(outer);
    EXPECT_EQ(outer->subAnnotations().size(), 1);
    EXPECT_TRUE(outer->containsSubAnnotation(inner.get()));
    outer->removeSubAnnotation(inner.get());
    EXPECT_FALSE(outer->containsSubAnnotation(inner.get()));

    // The library lists a web book's notes too.
    const QVariantList notes{QVariantMap{{QStringLiteral("annotationType"), 106},
                                         {QStringLiteral("selPosition"), QStringLiteral("(1)a")},
                                         {QStringLiteral("pageIndex"), 1},
                                         {QStringLiteral("contents"), QStringLiteral("n")}},
                             QStringLiteral("not a note")};
    const auto objects = annotationObjectsFromNotes(notes, false);
    ASSERT_EQ(objects.size(), 1);
    EXPECT_EQ(objects.first()->pageIndex(), 1);
    EXPECT_EQ(objects.first()->contents(), "n");
}
