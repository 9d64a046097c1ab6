// A PDF book's notes file read on a worker while the book shows: the notes
// of the pages on screen are put on them before the rest are read, and in
// the end every page has its notes once each, in the order of the file, as
// a reading in one piece gives them, whether or not the view draws its
// pages meanwhile; a save in the middle of the reading writes every note once.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "annotations/CPDFAnnotation.h"
#include "annotations/NotesStore.h"
#include "foundation/GeometryStrings.h"
#include "pdf/CPDFDocument.h"
#include "pdf/CPDFPage.h"
#include "pdf/CPDFView.h"
#include "pdf_fixtures.h"
#include "support/TestSupport.h"

namespace {

using namespace wf;

// Notes spread over the pages out of their order, some of a kind no
// reader knows (kept unread), one naming a page beyond the book's and one
// naming none.
QVariantList mixedNotes(qint64 pages)
{
    QVariantList notes;
    for (int i = 0; i < 60; ++i) {
        QVariantMap n{{"type", i % 3 ? "Square" : "Text"},
                      {"contents", QStringLiteral("note %1").arg(i)},
                      {"bounds", QStringLiteral("{{%1, 40}, {30, 30}}").arg(10 + i)},
                      {"pageIndex", (i * 7) % pages}};
        if (i % 11 == 5)
            n.insert("type", "Sound");
        notes.append(n);
    }
    notes.append(QVariantMap{{"type", "Circle"}, {"contents", "beyond the book"}, {"bounds", "{{1, 1}, {5, 5}}"},
                             {"pageIndex", pages + 40}});
    notes.append(QVariantMap{{"type", "Circle"}, {"contents", "no page"}, {"bounds", "{{2, 2}, {5, 5}}"}});
    return notes;
}

QStringList describe(const QList<std::shared_ptr<CPDFAnnotation>>& notes)
{
    QStringList out;
    for (const auto& a : notes)
        out.append(QStringLiteral("%1 p%2 %3 %4").arg(a->type()).arg(a->pageIndex()).arg(NSStringFromRect(a->bounds()), a->contents()));
    return out;
}

class PDFNotesReading : public ::testing::Test {
protected:
    void SetUp() override
    {
        doc = CPDFDocument::openFile(pdftest::fixture("book.pdf"));
        ASSERT_TRUE(doc);
        ASSERT_GT(doc->pageCount(), 6);
        notesPath = dir.filePath("book.pnote");
        ASSERT_TRUE(wftest::writeFile(notesPath, archivedNotesData(mixedNotes(doc->pageCount()))));
        // What a reading in one piece makes of the file.
        reference = CPDFDocument::openFile(pdftest::fixture("book.pdf"));
        ASSERT_TRUE(reference);
        reference->readNotesFromFile(notesPath, nullptr);
        expected = describe(reference->notes());
        ASSERT_EQ(reference->unreadNotes().size(), 5);

        view = std::make_unique<CPDFView>();
        view->resize(700, 900);
        view->show();
        view->showDocument(doc, nullptr, nullptr);
    }

    // The notes on a page, as descriptions.
    QStringList onPage(const std::shared_ptr<CPDFDocument>& d, qint64 page) const
    {
        QList<std::shared_ptr<CPDFAnnotation>> list;
        for (const auto& a : d->notes())
            if (a->pageIndex() == page)
                list.append(a);
        return describe(list);
    }

    // Every note dictionary a save of the document writes.
    QVariantList saved(const std::shared_ptr<CPDFDocument>& d, const QString& name)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(d->saveNotesToFile(path));
        return migratePdfNotes(readNotesFile(path).root);
    }

    QTemporaryDir dir;
    QString notesPath;
    std::shared_ptr<CPDFDocument> doc, reference;
    std::unique_ptr<CPDFView> view;
    QStringList expected;
};

TEST_F(PDFNotesReading, ThePagesOnScreenFirstThenEveryNoteOnceInTheFilesOrder)
{
    const auto [first, count] = view->visiblePageIndexRange();
    ASSERT_EQ(first, 0);
    int done = 0;
    doc->readNotesFromFileLater(notesPath, view.get(), [&](bool, const NotesFileContents& read) {
        ++done;
        EXPECT_EQ(read.state, NotesFileContents::Read);
    });
    EXPECT_TRUE(doc->isReadingNotes());
    EXPECT_FALSE(doc->areNotesReadOnPage(0));

    // Whenever the first page has its notes, it has all of them; a page
    // has either none yet or all of its own.
    ASSERT_TRUE(wftest::waitUntil([&] { return doc->areNotesReadOnPage(0); }));
    for (qint64 p = 0; p < qint64(doc->pageCount()); ++p) {
        const QStringList now = onPage(doc, p);
        if (p < first + count || !now.isEmpty()) {
            EXPECT_EQ(now, onPage(reference, p)) << "page " << p;
        }
    }

    ASSERT_TRUE(wftest::waitUntil([&] { return !doc->isReadingNotes(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(describe(doc->notes()), expected);
    EXPECT_EQ(doc->unreadNotes(), reference->unreadNotes());
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(doc->areNotesReadOnPage(doc->pageCount() - 1));
}

// The rest of the notes wait for the first screen to be drawn, but never
// for a view that draws nothing: hidden, it still gets every note.
TEST_F(PDFNotesReading, EveryNoteComesThoughTheViewDrawsNothing)
{
    view->hide();
    doc->readNotesFromFileLater(notesPath, view.get(), {});
    ASSERT_TRUE(wftest::waitUntil([&] { return !doc->isReadingNotes(); }, 30000));
    QCoreApplication::processEvents();
    EXPECT_EQ(describe(doc->notes()), expected);
    EXPECT_EQ(doc->unreadNotes(), reference->unreadNotes());
    for (qint64 p = 0; p < qint64(doc->pageCount()); ++p)
        EXPECT_TRUE(doc->areNotesReadOnPage(p)) << p;
}

TEST_F(PDFNotesReading, ASaveWhileReadingWritesEveryNoteOnce)
{
    const QVariantList all = saved(reference, "reference.pnote");
    ASSERT_EQ(all.size(), 62);

    // At once, before anything arrived; and again once the pages on screen
    // have theirs. Late deliveries that follow add nothing.
    doc->readNotesFromFileLater(notesPath, view.get(), {});
    EXPECT_EQ(saved(doc, "at-once.pnote"), all);
    EXPECT_FALSE(doc->isReadingNotes());
    QCoreApplication::processEvents();
    EXPECT_EQ(describe(doc->notes()), expected);

    auto again = CPDFDocument::openFile(pdftest::fixture("book.pdf"));
    ASSERT_TRUE(again);
    view->showDocument(again, nullptr, nullptr);
    again->readNotesFromFileLater(notesPath, view.get(), {});
    ASSERT_TRUE(wftest::waitUntil([&] { return again->areNotesReadOnPage(0); }));
    EXPECT_EQ(saved(again, "midway.pnote"), all);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(describe(again->notes()), expected);
    EXPECT_EQ(again->unreadNotes().size(), 5);
}

} // namespace
