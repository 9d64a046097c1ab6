// The notes store: files written and read back in private folders, old
// files migrated, unreadable files kept aside, saves killed half way, and
// the merge of two machines' notes through the sync folder.
#include "annotations/CPDFAnnotation.h"
#include "annotations/CPDFAnnotationFreeText.h"
#include "annotations/CPDFAnnotationShapes.h"
#include "annotations/NotesStore.h"
#include "annotations/NotesSync.h"
#include "library/Article.h"
#include "platform/AppFolders.h"
#include "platform/AtomicFile.h"
#include "platform/KeyedArchive.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QProcess>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <random>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

using namespace wf;

namespace {

const QString kFinger = QStringLiteral("0123456789abcdef0123456789abcdef");

QVariantList someNotes(int count, const QString& text)
{
    QVariantList notes;
    for (int i = 0; i < count; ++i)
        notes.append(QVariantMap{{"type", "Square"},
                                 {"contents", QStringLiteral("%1 %2").arg(text).arg(i)},
                                 {"bounds", QStringLiteral("{{%1, 20}, {30, 40}}").arg(i)},
                                 {"pageIndex", i % 7},
                                 {"lineWidth", 2.0},
                                 {"color", QColor(255, 88, 82)}});
    return notes;
}

QStringList namesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// A local folder and a sync folder, with cloud sync on.
struct CloudFixture {
    wftest::ScopedXdg xdg;
    QTemporaryDir cloudRoot;
    QString local;
    QString cloud;

    CloudFixture()
    {
        xdg.defaults().setString(AppFolders::kCloudFolderKey, cloudRoot.path());
        xdg.defaults().setBool("CNotesSyncCloud", true);
        AppFolders::resetForTesting();
        local = AppFolders::applicationNotesFolder();
        cloud = AppFolders::cloudNotesPath();
    }
    ~CloudFixture() { setCopyFailureForTesting({}); }

    QString put(const QString& folder, const QString& name, const QByteArray& data, qint64 msecs = 0)
    {
        const QString path = QDir(folder).filePath(name);
        EXPECT_TRUE(wftest::writeFile(path, data));
        if (msecs) {
            EXPECT_TRUE(setNoteFileTime(path, msecs));
        }
        return path;
    }
};

// The notes files of tests/fixtures/make_notes.py, written into dir.
bool makeFixtureNotes(const QString& dir)
{
    QProcess p;
    p.start(QStringLiteral("python3"),
            {QStringLiteral(WF_SOURCE_DIR "/tests/fixtures/make_notes.py"), dir});
    return p.waitForFinished(30000) && p.exitCode() == 0;
}

} // namespace

TEST(NotesStore, ReadsNotesFilesOfTheOriginalLayout)
{
    QTemporaryDir dir;
    ASSERT_TRUE(makeFixtureNotes(dir.path()));

    const NotesFileContents current = readNotesFile(dir.filePath("current.pnote"));
    ASSERT_EQ(current.state, NotesFileContents::Read);
    qint64 version = 0;
    const QVariantList notes = migratePdfNotes(current.root, &version);
    EXPECT_EQ(version, 170);
    ASSERT_EQ(notes.size(), 4);
    std::vector<std::shared_ptr<CPDFAnnotation>> made;
    for (const QVariant& n : notes)
        made.push_back(CPDFAnnotation::createAnnotationWithProperties(n.toMap()));

    auto square = std::dynamic_pointer_cast<CPDFAnnotationSquare>(made[0]);
    ASSERT_TRUE(square);
    EXPECT_EQ(square->contents(), "a box");
    EXPECT_EQ(square->color(), QColor(0, 174, 250));
    EXPECT_EQ(square->interiorColor().rgb(), QColor(255, 255, 0).rgb());
    EXPECT_NEAR(square->interiorColor().alphaF(), 0.5, 1e-4);
    EXPECT_EQ(square->userName(), "Ann Reader");
    EXPECT_EQ(square->modificationDate(), QDateTime::fromMSecsSinceEpoch((978307200LL + 700000000) * 1000 + 500, Qt::UTC));
    EXPECT_EQ(square->bounds(), QRectF(72, 600, 144, 72));

    auto text = std::dynamic_pointer_cast<CPDFAnnotationFreeText>(made[1]);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->font().family(), "Helvetica");
    EXPECT_TRUE(text->font().bold());
    EXPECT_EQ(text->font().pointSizeF(), 18);
    EXPECT_EQ(text->fontColor(), QColor(255, 0, 0));
    EXPECT_EQ(text->color().alpha(), 0);
    EXPECT_EQ(text->alignment(), 2);
    EXPECT_EQ(text->pageIndex(), 1);

    EXPECT_EQ(made[2]->annoteMode(), kHighlightAnnotation);
    EXPECT_TRUE(made[2]->isMarkupNote());
    EXPECT_EQ(made[2]->getTipText(), "marked words");
    EXPECT_EQ(made[3]->contents(), "anchored words");

    // Version 0: migrated, and the caller is told so by the version.
    const NotesFileContents old = readNotesFile(dir.filePath("old.pnote"));
    ASSERT_EQ(old.state, NotesFileContents::Read);
    version = 170;
    const QVariantList oldNotes = migratePdfNotes(old.root, &version);
    EXPECT_EQ(version, 170);  // a bare array leaves the version alone...
    EXPECT_EQ(old.root.metaType().id(), QMetaType::QVariantList);  // ...and is version 0
    auto note = CPDFAnnotation::createAnnotationWithProperties(oldNotes[0].toMap());
    EXPECT_EQ(note->bounds(), QRectF(10, 20, 24, 24));
    EXPECT_TRUE(note->userName().isEmpty());
    auto markup = CPDFAnnotation::createAnnotationWithProperties(oldNotes[1].toMap());
    EXPECT_EQ(markup->type(), "Highlight");
    EXPECT_FALSE(markup->hasContents());
    EXPECT_EQ(markup->getTipText(), "old marked text");
}

TEST(NotesStore, SavesReadsListsAndDeletes)
{
    wftest::ScopedXdg xdg;
    resetNotesStoreForTesting();
    const QString pdf = noteFilePath(kFinger, true);
    EXPECT_EQ(QFileInfo(pdf).fileName(), kFinger + ".pnote");
    EXPECT_EQ(QFileInfo(noteFilePath(kFinger, false)).fileName(), kFinger + ".xnote2");
    EXPECT_EQ(QFileInfo(pdf).path(), AppFolders::applicationNotesFolder());
    EXPECT_TRUE(noteFilePath(QString(), true).isEmpty());

    EXPECT_EQ(readNotesFile(pdf).state, NotesFileContents::Missing);
    const QVariantList notes = someNotes(3, "box");
    ASSERT_TRUE(saveNoteData(pdf, archivedNotesData(notes)));
    const NotesFileContents read = readNotesFile(pdf);
    ASSERT_EQ(read.state, NotesFileContents::Read);
    qint64 version = -1;
    EXPECT_EQ(migratePdfNotes(read.root, &version), notes);
    EXPECT_EQ(version, 170);

    // The library's view of it.
    Article book("guid");
    book.setType("pdf");
    book.setFingerprint(kFinger);
    EXPECT_TRUE(bookHasNoteFile(&book));
    const auto loaded = loadBookNotes(&book);
    ASSERT_TRUE(loaded.has_value());
    ASSERT_EQ(loaded->size(), 3);
    EXPECT_EQ(loaded->at(2)->pageIndex(), 2);
    EXPECT_EQ(loaded->at(1)->contents(), "box 1");
    book.setType("epub");
    EXPECT_FALSE(bookHasNoteFile(&book));
    EXPECT_FALSE(loadBookNotes(&book).has_value());

    // Newest first; other files of the folder are not notes.
    const QString older = noteFilePath("ffffffffffffffffffffffffffffffff", false);
    ASSERT_TRUE(saveNoteData(older, archivedNotesData(notes)));
    setNoteFileTime(older, 1000000);
    wftest::writeFile(AppFolders::applicationNotesFolder() + "/readme.txt", "x");
    const auto listed = gatherNoteFiles();
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->size(), 2);
    EXPECT_EQ(listed->at(0).finger, kFinger);
    EXPECT_EQ(listed->at(1).finger, "ffffffffffffffffffffffffffffffff");

    deleteNoteFile(pdf);
    EXPECT_FALSE(QFileInfo::exists(pdf));
    deleteNoteFile(pdf);  // a missing file is no error
}

// The writes handed to the writer thread land in the order asked, each
// whole, with their cloud copies; a synchronous write or a read waits for
// them; a failure comes back as such; a caller that is gone hears nothing.
TEST(NotesStore, WritesOnTheWriterThreadLandInOrder)
{
    CloudFixture f;
    resetNotesStoreForTesting();
    const QString path = noteFilePath(kFinger, true);
    std::vector<int> results;
    QObject caller;
    for (int round = 1; round <= 5; ++round)
        saveNotesLater(path, someNotes(round * 200, QStringLiteral("round %1").arg(round)), &caller,
                       [&results](bool ok, const QString&) { results.push_back(ok ? 1 : 0); });
    // Read at once: the last snapshot asked for, never an older one.
    NotesFileContents read = readNotesFile(path);
    ASSERT_EQ(read.state, NotesFileContents::Read);
    EXPECT_EQ(migratePdfNotes(read.root), someNotes(1000, "round 5"));
    EXPECT_EQ(pendingNoteWrites(), 0);
    EXPECT_FALSE(namesIn(f.cloud).isEmpty());
    // The answers come on this thread, one per write.
    ASSERT_TRUE(wftest::waitUntil([&] { return results.size() == 5; }));
    EXPECT_EQ(results, std::vector<int>(5, 1));

    // A synchronous save after queued ones is the one that stays.
    saveNotesLater(path, someNotes(300, "queued"));
    ASSERT_TRUE(saveNotesNow(path, someNotes(2, "now")));
    EXPECT_EQ(migratePdfNotes(readNotesFile(path).root), someNotes(2, "now"));
    // So is a file written or deleted the old way.
    saveNotesLater(path, someNotes(300, "queued"));
    deleteNoteFile(path);
    EXPECT_FALSE(QFileInfo::exists(path));

    // A folder that cannot be written: the answer says so.
    const QString blocked = f.xdg.root() + "/not-a-folder";
    ASSERT_TRUE(wftest::writeFile(blocked, "a file"));
    bool answered = false, ok = true;
    QString why;
    saveNotesLater(blocked + "/x.pnote", someNotes(1, "x"), &caller, [&](bool written, const QString& error) {
        answered = true;
        ok = written;
        why = error;
    });
    ASSERT_TRUE(wftest::waitUntil([&] { return answered; }));
    EXPECT_FALSE(ok);
    EXPECT_FALSE(why.isEmpty());
    QString nowWhy;
    EXPECT_FALSE(saveNotesNow(blocked + "/x.pnote", someNotes(1, "x"), &nowWhy));
    EXPECT_FALSE(nowWhy.isEmpty());

    // The caller gone before the answer: the file is still written.
    bool heard = false;
    {
        QObject shortLived;
        saveNotesLater(path, someNotes(50, "late"), &shortLived, [&](bool, const QString&) { heard = true; });
    }
    flushNoteWrites();
    QCoreApplication::processEvents();
    EXPECT_FALSE(heard);
    EXPECT_EQ(migratePdfNotes(readNotesFile(path).root), someNotes(50, "late"));
}

// Two tabs of byte-identical copies of a book write one notes file, each
// with the notes it shows; a third opens the book meanwhile. Whatever the
// order of their saves, queued or waited for, a note one of them added
// stays until that one (or one that read it) removes it, and a note one
// removed does not come back with another's save. A save the disk refuses
// is made good by the next one.
TEST(NotesStore, TabsOfOneBookKeepEachOthersNotes)
{
    wftest::ScopedXdg xdg;
    resetNotesStoreForTesting();
    const QString path = noteFilePath(kFinger, false);
    const auto note = [](const QString& name) { return QVariant(QVariantMap{{"annotationType", 106}, {"contents", name}}); };
    const auto names = [&] {
        QStringList out;
        for (const QVariant& n : migrateXmlNotes(readNotesFile(path).root))
            out.append(n.toMap().value("contents").toString());
        return out;
    };
    // Each tab's notes and what it read or wrote last.
    struct Tab {
        QStringList shown;
        std::shared_ptr<NotesBaseline> base;
    };
    QMap<QString, Tab> tabs;
    const auto open = [&](const QString& tab) {
        Tab t;
        t.shown = names();
        t.base = std::make_shared<NotesBaseline>(false, NotesBaseline::Normalizer());
        QVariantList read;
        for (const QString& n : t.shown)
            read.append(note(n));
        t.base->setRead(read, noteFileGeneration(path));
        tabs[tab] = t;
    };
    const auto save = [&](const QString& tab, bool later) {
        QVariantList mine;
        for (const QString& n : tabs[tab].shown)
            mine.append(note(n));
        if (!later)
            return saveNotesNow(path, mine, nullptr, tabs[tab].base);
        bool ok = false;
        saveNotesLater(path, mine, nullptr, [&ok](bool written, const QString&) { ok = written; },
                       tabs[tab].base);
        flushNoteWrites();
        QCoreApplication::processEvents();
        return ok;
    };
    open("A");
    open("B");

    struct Step {
        const char* what;
        const char* tab;
        QStringList add;
        QStringList remove;
        bool later;
        QStringList file;  // afterwards
    };
    const QList<Step> steps = {
        {"A marks", "A", {"a1"}, {}, false, {"a1"}},
        {"B marks, knowing nothing of a1", "B", {"b1"}, {}, true, {"a1", "b1"}},
        {"A marks again", "A", {"a2"}, {}, true, {"a1", "b1", "a2"}},
        {"B changes its mark", "B", {"b1*"}, {"b1"}, false, {"a1", "a2", "b1*"}},
        {"A removes a mark of its own", "A", {}, {"a1"}, false, {"a2", "b1*"}},
        {"C, opened now, removes B's mark", "C", {}, {"b1*"}, true, {"a2"}},
        {"B marks once more: its changed mark stays removed", "B", {"b2"}, {}, false, {"a2", "b2"}},
        {"A clears its own: the others' stay", "A", {}, {"a2"}, false, {"b2"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (!tabs.contains(step.tab))
            open(step.tab);
        Tab& t = tabs[step.tab];
        for (const QString& n : step.remove)
            t.shown.removeAll(n);
        t.shown.append(step.add);
        ASSERT_TRUE(save(step.tab, step.later));
        EXPECT_EQ(names(), step.file);
    }

    // A save the disk refuses changes nothing, and the next one makes it good.
    tabs["A"].shown.append("a3");
    setAtomicFileSpaceForTesting(0);
    EXPECT_FALSE(save("A", false));
    setAtomicFileSpaceForTesting(-1);
    EXPECT_EQ(names(), QStringList{"b2"});
    tabs["B"].shown.append("b3");
    ASSERT_TRUE(save("B", true));
    ASSERT_TRUE(save("A", false));
    EXPECT_EQ(names(), (QStringList{"b2", "b3", "a3"}));

    // The last notes gone from every tab: no file is left.
    for (const QString& tab : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}) {
        tabs[tab].shown.clear();
        ASSERT_TRUE(save(tab, tab == "B"));
    }
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(NotesStore, OldFilesAreMigrated)
{
    const QVariantMap oldNote{{"type", "Note"}, {"bounds", "{{10, 20}, {40, 40}}"}, {"userName", "someone"}};
    const QVariantMap oldMarkup{{"type", "MarkUp"}, {"contents", "marked words"}, {"userName", "x"}};
    const QVariantMap emptyMarkup{{"type", "Underline"}, {"contents", ""}};
    const QVariantMap line{{"type", "Line"}, {"userName", "kept only when current"}};
    const QVariantList list{oldNote, oldMarkup, emptyMarkup, line};

    struct Case {
        const char* what;
        QVariant root;
        qint64 version;
        bool migrated;
    } cases[] = {
        {"a bare array", list, -1, true},
        {"version 160", QVariantMap{{"version", 160}, {"notes", list}}, 160, true},
        {"version 170", QVariantMap{{"version", 170}, {"notes", list}}, 170, false},
        {"version 171", QVariantMap{{"version", 171}, {"notes", list}}, 171, false},
    };
    for (const Case& c : cases) {
        qint64 version = -1;
        const QVariantList out = migratePdfNotes(c.root, &version);
        EXPECT_EQ(version, c.version) << c.what;
        ASSERT_EQ(out.size(), 4) << c.what;
        const QVariantMap note = out[0].toMap(), markup = out[1].toMap();
        if (c.migrated) {
            EXPECT_EQ(note.value("bounds").toString(), "{{10, 20}, {24, 24}}") << c.what;
            EXPECT_FALSE(note.contains("userName")) << c.what;
            EXPECT_EQ(markup.value("oldtip").toString(), "marked words") << c.what;
            EXPECT_FALSE(markup.contains("contents")) << c.what;
            EXPECT_TRUE(out[2].toMap().contains("contents")) << c.what;  // empty: left alone
            EXPECT_FALSE(out[3].toMap().contains("userName")) << c.what;
        } else {
            EXPECT_EQ(out, list) << c.what;
        }
    }
    // A migrated markup takes the old contents as its tip, to be renewed.
    auto made = CPDFAnnotation::createAnnotationWithProperties(migratePdfNotes(list)[1].toMap());
    EXPECT_EQ(made->getTipText(), "marked words");
    EXPECT_FALSE(made->hasContents());

    // Web books: anchored notes of old files became highlights with notes.
    const QVariantList web{QVariantMap{{"annotationType", 104}}, QVariantMap{{"annotationType", 100}}};
    EXPECT_EQ(migrateXmlNotes(QVariantMap{{"version", 160}, {"notes", web}})[0].toMap().value("annotationType").toLongLong(), 106);
    EXPECT_EQ(migrateXmlNotes(QVariantMap{{"version", 160}, {"notes", web}})[1].toMap().value("annotationType").toLongLong(), 100);
    EXPECT_EQ(migrateXmlNotes(QVariantMap{{"version", 170}, {"notes", web}})[0].toMap().value("annotationType").toLongLong(), 104);

    // Roots that hold no notes.
    EXPECT_TRUE(migratePdfNotes(QVariant("text")).isEmpty());
    EXPECT_TRUE(migratePdfNotes(QVariantMap{{"version", 1}, {"notes", "no list"}}).isEmpty());
    EXPECT_FALSE(isNotesRoot(QVariantMap{{"version", 170}}));
    EXPECT_TRUE(isNotesRoot(QVariantList{}));
}

TEST(NotesStore, ANoteAtATimeIsWhatTheWholeFileHolds)
{
    // The reader of a note at a time against the whole file read and
    // migrated: files of the original layout, old and current versions, a
    // bare array, and files that hold no notes (set aside the same way).
    QTemporaryDir dir;
    ASSERT_TRUE(makeFixtureNotes(dir.path()));
    const QVariantList old{QVariantMap{{"type", "Note"}, {"bounds", "{{10, 20}, {40, 40}}"}, {"pageIndex", 3}},
                           QVariantMap{{"type", "MarkUp"}, {"contents", "marked words"}, {"userName", "x"}},
                           QVariantMap{{"type", "Line"}, {"pageIndex", 2.0}, {"userName", "kept when current"}},
                           QString("no dictionary")};
    const auto archived = [](const QVariant& root) { return KeyedArchive::archivedDataWithRootObject(root); };
    // A whole trailer, but an object in the middle that lies beyond the data.
    QByteArray damagedInside = archivedNotesData(someNotes(50, "inside"));
    {
        const qsizetype trailer = damagedInside.size() - 32;
        const int offsetSize = damagedInside[trailer + 6];
        const qsizetype objects = qsizetype(qFromBigEndian<quint64>(damagedInside.constData() + trailer + 8));
        const qsizetype table = qsizetype(qFromBigEndian<quint64>(damagedInside.constData() + trailer + 24));
        for (int k = 0; k < offsetSize; ++k)
            damagedInside[table + (objects / 2) * offsetSize + k] = char(0xFF);
    }
    // Pages stored as every kind a writer might have used, the integer read
    // in place and the others decoded: as a note read whole names its page.
    QVariantList pagesOfEveryKind;
    for (const QVariant& page : QVariantList{3, qint64(-4), qint64(9300000000000000000LL), 2.7, "5", true,
                                             QVariantMap{{"a", 1}}, QVariant()}) {
        QVariantMap note{{"type", "Square"}, {"bounds", "{{1, 2}, {3, 4}}"}};
        if (page.isValid())
            note.insert("pageIndex", page);
        pagesOfEveryKind.append(note);
    }
    const QList<std::pair<QString, QByteArray>> files{
        {"pages of every kind", archivedNotesData(pagesOfEveryKind)},
        {"original current", wftest::readFile(dir.filePath("current.pnote"))},
        {"original old", wftest::readFile(dir.filePath("old.pnote"))},
        {"version 160", archived(QVariantMap{{"version", 160}, {"notes", old}})},
        {"version 170", archived(QVariantMap{{"version", 170}, {"notes", old}})},
        {"a bare array", archived(old)},
        {"many", archivedNotesData(someNotes(300, "many"))},
        {"no list", archived(QVariantMap{{"version", 170}, {"notes", "no list"}})},
        {"no notes", archived(QVariantMap{{"no", "notes"}})},
        {"damaged", QByteArray("bplist00 but then nothing of the kind")},
        {"damaged inside", damagedInside},
    };
    for (const auto& [what, data] : files) {
        const QString whole = dir.filePath(what + ".whole.pnote"), parts = dir.filePath(what + ".parts.pnote");
        ASSERT_TRUE(wftest::writeFile(whole, data));
        ASSERT_TRUE(wftest::writeFile(parts, data));
        const NotesFileContents expected = readNotesFile(whole);
        PdfNotesFileReader reader;
        NotesFileContents got = reader.open(parts);
        if (got.state == NotesFileContents::Read) {
            // What is read before the check of the whole file stays within its bytes.
            for (qsizetype i = 0; i < reader.count(); ++i)
                reader.note(i);
            EXPECT_EQ(reader.isSound(&got), expected.state == NotesFileContents::Read) << what.toStdString();
        }
        ASSERT_EQ(got.state, expected.state) << what.toStdString();
        if (expected.state != NotesFileContents::Read) {
            EXPECT_EQ(got.setAsidePath, parts + ".bad") << what.toStdString();
            EXPECT_FALSE(QFileInfo::exists(parts)) << what.toStdString();
            continue;
        }
        qint64 version = 0;
        const QVariantList notes = migratePdfNotes(expected.root, &version);
        EXPECT_EQ(reader.version(), version) << what.toStdString();
        QVariantList oneByOne;
        for (qsizetype i = 0; i < reader.count(); ++i) {
            const QVariant note = reader.note(i);
            if (!note.isValid())
                continue;
            oneByOne.append(note);
            EXPECT_EQ(reader.noteValue(i, "pageIndex"), note.toMap().value("pageIndex")) << what.toStdString();
            EXPECT_EQ(reader.noteInteger(i, "pageIndex"), notePropertyInteger(note.toMap().value("pageIndex")))
                << what.toStdString() << " " << i;
        }
        EXPECT_EQ(oneByOne, notes) << what.toStdString();
        EXPECT_FALSE(notes.isEmpty()) << what.toStdString();
    }
}

TEST(NotesStore, AnUnreadableFileIsKeptAsideNeverOverwritten)
{
    wftest::ScopedXdg xdg;
    resetNotesStoreForTesting();
    const QString path = noteFilePath(kFinger, true);
    const QByteArray damaged("bplist00 but then nothing of the kind");
    ASSERT_TRUE(wftest::writeFile(path, damaged));

    const NotesFileContents read = readNotesFile(path);
    EXPECT_EQ(read.state, NotesFileContents::Unreadable);
    EXPECT_EQ(read.setAsidePath, path + ".bad");
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(wftest::readFile(path + ".bad"), damaged);

    // The next save writes beside it; the damaged one stays.
    ASSERT_TRUE(saveNoteData(path, archivedNotesData(someNotes(1, "new"))));
    EXPECT_EQ(readNotesFile(path).state, NotesFileContents::Read);
    EXPECT_EQ(wftest::readFile(path + ".bad"), damaged);

    // A second damaged file does not replace the first one kept.
    ASSERT_TRUE(wftest::writeFile(path, KeyedArchive::archivedDataWithRootObject(QVariantMap{{"no", "notes"}})));
    EXPECT_EQ(readNotesFile(path).setAsidePath, path + ".bad2");
    EXPECT_EQ(wftest::readFile(path + ".bad"), damaged);

    // When the file can't be moved aside (here its name would grow too
    // long), nothing writes or deletes it for the rest of the run.
    const QString longPath = AppFolders::applicationNotesFolder() + "/" + QString(246, 'a') + ".pnote";
    ASSERT_TRUE(wftest::writeFile(longPath, damaged));
    const NotesFileContents stuck = readNotesFile(longPath);
    EXPECT_EQ(stuck.state, NotesFileContents::Unreadable);
    EXPECT_TRUE(stuck.setAsidePath.isEmpty());
    EXPECT_FALSE(saveNoteData(longPath, archivedNotesData(someNotes(1, "x"))));
    deleteNoteFile(longPath);
    EXPECT_EQ(wftest::readFile(longPath), damaged);
}

TEST(NotesStore, AKilledSaveLeavesTheOldFileOrTheNewOne)
{
    CloudFixture f;
    resetNotesStoreForTesting();
    const QString path = noteFilePath(kFinger, true);
    const QByteArray oldData = archivedNotesData(someNotes(3000, "old"));
    const QByteArray newData = archivedNotesData(someNotes(3000, "new notes, longer"));
    ASSERT_GT(oldData.size(), 100000);
    ASSERT_TRUE(saveNoteData(path, oldData));

    std::mt19937 random(20240519);
    int sawOld = 0, sawNew = 0;
    for (int round = 0; round < 100; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            alarm(20);  // never outlives a parent that failed to kill it
            for (;;) {
                saveNoteData(path, newData);
                saveNoteData(path, oldData);
            }
        }
        usleep(useconds_t(random() % 4000));
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));

        const QByteArray now = wftest::readFile(path);
        ASSERT_TRUE(now == oldData || now == newData) << "round " << round << ": " << now.size() << " bytes";
        (now == oldData ? sawOld : sawNew)++;
        // Every cloud copy that got its name is whole; half-written ones
        // never did.
        for (const QString& name : namesIn(f.cloud)) {
            const QString p = QDir(f.cloud).filePath(name);
            if (!name.startsWith(".wftmp-")) {
                const QByteArray copy = wftest::readFile(p);
                ASSERT_TRUE(copy == oldData || copy == newData) << name.toStdString();
            }
            QFile::remove(p);
        }
    }
    EXPECT_EQ(readNotesFile(path).state, NotesFileContents::Read);
    EXPECT_EQ(migratePdfNotes(readNotesFile(path).root).size(), 3000);
    EXPECT_GT(sawOld + sawNew, 0);
}

TEST(NotesSync, EveryWriteAndDeleteLeavesOneCloudEntry)
{
    CloudFixture f;
    resetNotesStoreForTesting();
    const QString path = noteFilePath(kFinger, true);
    ASSERT_TRUE(saveNoteData(path, archivedNotesData(someNotes(1, "a"))));
    QStringList names = namesIn(f.cloud);
    ASSERT_EQ(names.size(), 1);
    EXPECT_TRUE(names[0].startsWith(kFinger + ".pnote."));
    // The copy carries the local file's time to the millisecond.
    const double stamp = names[0].mid(kFinger.size() + 7).toDouble();
    EXPECT_EQ(qint64(std::llround(stamp * 1000)), QFileInfo(path).lastModified().toMSecsSinceEpoch());
    // A merge right after changes nothing.
    syncNotesFromCloud();
    EXPECT_EQ(namesIn(f.cloud), names);
    EXPECT_TRUE(QFileInfo::exists(path));

    QThread::msleep(2);
    deleteNoteFile(path);
    names = namesIn(f.cloud);
    ASSERT_EQ(names.size(), 2);
    EXPECT_TRUE(names[0].startsWith(kFinger + ".pnote.del.") || names[1].startsWith(kFinger + ".pnote.del."));
    EXPECT_TRUE(KeyedArchive::unarchiveObjectWithFile(QDir(f.cloud).filePath(names.filter(".del.").first())).isValid());
}

TEST(NotesSync, TheNewestWriteWinsTheMerge)
{
    CloudFixture f;
    const QString a = kFinger + ".pnote";
    const QString b = QString(32, 'b') + ".pnote";
    const QString c = QString(32, 'c') + ".xnote2";
    const QString d = QString(32, 'd') + ".pnote";
    const QString e = QString(32, 'e') + ".pnote";
    const qint64 t = 1700000000000;  // local files were last changed then

    // a: two cloud copies newer than the local file: the newest replaces it.
    f.put(f.local, a, "local a", t);
    f.put(f.cloud, a + ".1700000100.500000", "cloud a 1");
    f.put(f.cloud, a + ".1700000200.250000", "cloud a 2");
    // b: the local file changed after the newest cloud copy: it stays, and
    //    goes up in place of the older copy.
    f.put(f.local, b, "local b", t);
    f.put(f.cloud, b + ".1699999000.000000", "cloud b old");
    // c: deleted elsewhere after the local change: the local file goes.
    f.put(f.local, c, "local c", t);
    f.put(f.cloud, c + ".1699990000.000000", "cloud c");
    f.put(f.cloud, c + ".del.1700000300.000000", "");
    // d: a deletion older than the local change loses.
    f.put(f.local, d, "local d", t);
    f.put(f.cloud, d + ".del.1600000000.000000", "");
    // e: only local: uploaded as a first copy, older than any write.
    f.put(f.local, e, "local e", t);
    // Names that are no notes copies are left alone; a stamp that is no
    // number never wins.
    f.put(f.cloud, "stray.txt", "x");
    f.put(f.cloud, QString(32, 'f') + ".pnote.garbage", "g");

    syncNotesFromCloud();

    EXPECT_EQ(wftest::readFile(QDir(f.local).filePath(a)), "cloud a 2");
    EXPECT_EQ(QFileInfo(QDir(f.local).filePath(a)).lastModified().toMSecsSinceEpoch(), 1700000200250);
    EXPECT_EQ(wftest::readFile(QDir(f.local).filePath(b)), "local b");
    EXPECT_FALSE(QFileInfo::exists(QDir(f.local).filePath(c)));
    EXPECT_EQ(wftest::readFile(QDir(f.local).filePath(d)), "local d");
    EXPECT_EQ(wftest::readFile(QDir(f.local).filePath(e)), "local e");

    const QStringList cloud = namesIn(f.cloud);
    EXPECT_EQ(cloud.filter(a).size(), 1);
    EXPECT_TRUE(cloud.contains(a + ".1700000200.250000"));
    EXPECT_EQ(cloud.filter(b), QStringList{b + ".1700000000.000000"});
    EXPECT_EQ(wftest::readFile(QDir(f.cloud).filePath(b + ".1700000000.000000")), "local b");
    EXPECT_EQ(cloud.filter(c), QStringList{c + ".del.1700000300.000000"});
    EXPECT_EQ(cloud.filter(d), QStringList{d + ".1700000000.000000"});
    EXPECT_EQ(cloud.filter(e), QStringList{e + ".10000"});
    EXPECT_TRUE(cloud.contains("stray.txt"));
    EXPECT_TRUE(cloud.contains(QString(32, 'f') + ".pnote.garbage"));

    // On a second machine, the first upload of e arrives where e has no
    // notes yet, and any later write wins over it.
    CloudFixture g;
    g.put(g.cloud, e + ".10000", "first upload");
    syncNotesFromCloud();
    EXPECT_EQ(wftest::readFile(QDir(g.local).filePath(e)), "first upload");
}

TEST(NotesSync, AFailedCopyLeavesEveryBookItsNotes)
{
    CloudFixture f;
    const QString a = kFinger + ".pnote";
    f.put(f.local, a, "local a", 1600000000000);
    f.put(f.cloud, a + ".1700000000.000000", "cloud a");
    setCopyFailureForTesting([](const QString& from, const QString&) { return from.contains(".1700000000"); });
    syncNotesFromCloud();
    EXPECT_EQ(wftest::readFile(QDir(f.local).filePath(a)), "local a");
    // The cloud copy stays for the next start.
    EXPECT_TRUE(namesIn(f.cloud).contains(a + ".1700000000.000000"));
    setCopyFailureForTesting({});
    syncNotesFromCloud();
    EXPECT_EQ(wftest::readFile(QDir(f.local).filePath(a)), "cloud a");
    // Nothing half-copied is left in either folder.
    EXPECT_TRUE(namesIn(f.local).filter(".wftmp").isEmpty());
}

TEST(NotesSync, CachesAndCoversFollowTheSwitch)
{
    CloudFixture f;
    const QString localCovers = AppFolders::localCoversPath(), cloudCovers = AppFolders::cloudCoversPath();
    const QString localCache = AppFolders::localCachePath(), cloudCache = AppFolders::cloudCachePath();
    f.put(localCovers, "cover_1", "local cover");
    f.put(cloudCovers, "cover_1", "cloud cover");
    f.put(localCovers, "cover_2", "only local");
    f.put(localCovers, "other", "not a cover");
    syncCloudCovers(true);  // on: up, keeping what the cloud has
    EXPECT_EQ(wftest::readFile(cloudCovers + "/cover_1"), "cloud cover");
    EXPECT_EQ(wftest::readFile(cloudCovers + "/cover_2"), "only local");
    EXPECT_FALSE(QFileInfo::exists(cloudCovers + "/other"));

    f.put(cloudCache, "book.html", "cloud page");
    f.put(cloudCache, "book.toc", "cloud toc");
    f.put(localCache, "book.html", "local page");
    f.put(cloudCache, "book.bin", "not cached pages");
    syncCloudCache(false);  // off: down, replacing the local files
    EXPECT_EQ(wftest::readFile(localCache + "/book.html"), "cloud page");
    EXPECT_EQ(wftest::readFile(localCache + "/book.toc"), "cloud toc");
    EXPECT_FALSE(QFileInfo::exists(localCache + "/book.bin"));
}
