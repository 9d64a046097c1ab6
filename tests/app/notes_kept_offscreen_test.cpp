// Notes a reader made are not lost on the way out: two tabs of copies of
// one book (one fingerprint, one notes file) keep each other's marks; a
// quit, a last window or tab closed, or the session's end on a full disk
// asks before the notes go; and a library folder that can't be written is
// read as it is, the books open, and not a file of it changes.
#include "annotations/CPDFAnnotation.h"
#include "annotations/NotesStore.h"
#include "app/IDocContentsViewController.h"
#include "app/WrenfieldDoc.h"
#include "pdf/CPDFDocument.h"
#include "pdf/CPDFView.h"
#include "platform/AppFolders.h"
#include "platform/AtomicFile.h"
#include "reader/BookWindowController.h"
#include "reader/CBookWindow.h"
#include "reader/CNotePopWindow.h"
#include "support/LaunchedApp.h"
#include "support/ReadOnlySqlite.h"
#include "support/TestPdfs.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QScopeGuard>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

// Lists of names shown as such when a comparison fails.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QStringList& list, std::ostream* out)
{
    *out << "{" << list.join(", ").toStdString() << "}";
}
QT_END_NAMESPACE

namespace {

class NotesKept : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.emplace();
        books = app->folder("books");
        app->recordAlerts();
    }
    void TearDown() override
    {
        wf::setAtomicFileSpaceForTesting(-1);
        app.reset();
    }

    // A PDF book of a few pages under the books folder; copies of one name
    // are byte for byte the same.
    QString book(const QString& name)
    {
        const QString path = books + "/" + name;
        if (!QFileInfo::exists(books + "/original.pdf"))
            EXPECT_TRUE(wftest::writeTestPdf(books + "/original.pdf", 6));
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(books + "/original.pdf", path));
        return path;
    }

    // Opens the file in a tab of its own and waits for its notes.
    WrenfieldDoc* open(const QString& path)
    {
        auto* c = CDocumentController::sharedDocumentController();
        const int before = c ? int(c->documentCount()) : 0;
        app->services()->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path));
        if (!c || int(c->documentCount()) != before + 1)
            return nullptr;
        auto* doc = qobject_cast<WrenfieldDoc*>(c->documents().last());
        auto* pdf = doc ? static_cast<wf::CPDFDocument*>(doc->pdfDoc()) : nullptr;
        if (!pdf || !viewOf(doc) || !wftest::waitUntil([&] { return !pdf->isReadingNotes(); }))
            return nullptr;
        return doc;
    }

    static CPDFView* viewOf(WrenfieldDoc* doc)
    {
        IDocContentsViewController* controller = doc ? doc->docViewController() : nullptr;
        return controller ? dynamic_cast<CPDFView*>(controller->realView()) : nullptr;
    }

    // A square on the page, as the reader draws one; the annotation's contents name it.
    static void mark(WrenfieldDoc* doc, int page, const QString& name)
    {
        auto* pdf = static_cast<wf::CPDFDocument*>(doc->pdfDoc());
        auto a = viewOf(doc)->addAnnotationWithType(wf::kSquareAnnotation, pdf->page(page), QRectF(40, 40, 60, 30));
        ASSERT_TRUE(a);
        a->setContents(name);
        doc->annotationsChanged();
    }

    // The names of the marks the notes file holds, sorted.
    static QStringList marksInFile(const QString& notesFile)
    {
        QStringList names;
        for (const QVariant& n : wf::migratePdfNotes(wf::readNotesFile(notesFile).root))
            names.append(n.toMap().value("contents").toString());
        names.sort();
        return names;
    }

    // The names of the marks the book shows, sorted.
    static QStringList marksShown(WrenfieldDoc* doc)
    {
        QStringList names;
        for (const auto& a : static_cast<wf::CPDFDocument*>(doc->pdfDoc())->notes())
            names.append(a->contents());
        names.sort();
        return names;
    }

    // The alerts that asked something (a delayed save of the preferences
    // may meet the same full disk and tell of it, asking nothing).
    QList<wf::AlertRequest> questions()
    {
        QList<wf::AlertRequest> asked;
        for (const wf::AlertRequest& r : app->alerts())
            if (!r.buttons.isEmpty())
                asked.append(r);
        return asked;
    }
    // The alerts about the notes.
    QList<wf::AlertRequest> aboutNotes()
    {
        QList<wf::AlertRequest> told;
        for (const wf::AlertRequest& r : app->alerts())
            if (r.message.startsWith("The notes of"))
                told.append(r);
        return told;
    }

    std::optional<wftest::LaunchedApp> app;
    QString books;
};

TEST_F(NotesKept, TwoTabsOfOneBookKeepEachOthersMarks)
{
    WrenfieldDoc* first = open(book("one.pdf"));
    WrenfieldDoc* second = open(book("two.pdf"));
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->fingerPrint(), second->fingerPrint());
    ASSERT_NE(first->bookId(), second->bookId());
    const QString notes = first->_noteFile();
    ASSERT_EQ(notes, second->_noteFile());

    // Marks in turn, each tab saved by the timer in between.
    mark(first, 0, "first 1");
    first->saveBookAnnotationsPeriodically();
    mark(second, 1, "second 1");
    second->saveBookAnnotationsPeriodically();
    mark(first, 2, "first 2");
    first->saveBookAnnotationsPeriodically();
    wf::flushNoteWrites();
    QCoreApplication::processEvents();
    EXPECT_EQ(marksInFile(notes), (QStringList{"first 1", "first 2", "second 1"}));

    // The first tab closed and opened again, the second marking meanwhile.
    static_cast<BookWindowController*>(first->windowController())->closeTabWin();
    wftest::flushDeletes();
    mark(second, 3, "second 2");
    WrenfieldDoc* again = open(books + "/one.pdf");
    ASSERT_TRUE(again);
    EXPECT_EQ(marksShown(again), (QStringList{"first 1", "first 2", "second 1"}));
    // It removes a mark of the other tab's; the other marks once more.
    for (const auto& a : static_cast<wf::CPDFDocument*>(again->pdfDoc())->notes())
        if (a->contents() == "second 1")
            viewOf(again)->removeAnnotation(a);
    again->annotationsChanged();

    // The quit saves both, in the order of their tabs.
    app->services()->saveAllDocumentsPersistentChanges();
    EXPECT_EQ(marksInFile(notes), (QStringList{"first 1", "first 2", "second 2"}));
    EXPECT_TRUE(app->alerts().isEmpty()) << app->alertTexts();
}

// Each way out, answered Cancel: the book stays open with its notes; asked
// when the session may not be asked, the session ends with no question. The
// question stands on the book's window, though a note's pop-up is in front.
TEST_F(NotesKept, AQuitOnAFullDiskAsksBeforeLeaving)
{
    WrenfieldDoc* doc = open(book("one.pdf"));
    ASSERT_TRUE(doc);
    const QString notes = doc->_noteFile();
    auto* controller = static_cast<BookWindowController*>(doc->windowController());
    CBookWindow* window = controller->bookWindow();
    ASSERT_TRUE(window);
    app->delegate()->doSafeInitialisation();

    struct Way {
        const char* name;
        std::function<bool()> leave;  // false: the leaving was called off
        bool asks;
    };
    const QList<Way> ways = {
        {"Quit",
         [&] {
             app->delegate()->terminate(nullptr);
             QCoreApplication::processEvents();
             return app->delegate()->isQuiting();
         },
         true},
        {"the window's close button", [&] { return window->close(); }, true},
        {"the last tab's close", [&] { return controller->closeTabWin(); }, true},
        {"the session's end", [&] { return app->delegate()->commitData([] { return true; }); }, true},
        {"the session's end with no question allowed",
         [&] { return app->delegate()->commitData([] { return false; }); }, false},
    };
    int marks = 0;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        mark(doc, 1, QStringLiteral("mark %1").arg(++marks));
        QPointer<CNotePopWindow> popup =
            new CNotePopWindow(viewOf(doc), QStringLiteral("a note"), Qt::yellow, window->mapToGlobal(QPoint(300, 200)));
        ASSERT_TRUE(popup->present(true));
        ASSERT_TRUE(wftest::waitUntil([&] { return popup && QApplication::activeWindow() == popup; }));
        app->alerts().clear();
        wf::setAtomicFileSpaceForTesting(0);
        const bool left = way.leave();
        QCoreApplication::processEvents();
        wf::setAtomicFileSpaceForTesting(-1);
        if (popup)
            popup->dismissOverlayWindow();
        wftest::flushDeletes();
        EXPECT_FALSE(app->delegate()->isQuiting());
        ASSERT_EQ(CDocumentController::sharedDocumentController()->documentCount(), 1);
        EXPECT_TRUE(window->isVisible());
        if (!way.asks) {
            // A session that can't ask ends as it always did (the failed
            // writes told, nothing asked).
            EXPECT_TRUE(left);
            EXPECT_TRUE(questions().isEmpty()) << app->alertTexts();
            continue;
        }
        EXPECT_FALSE(left);
        ASSERT_EQ(questions().size(), 1) << app->alertTexts();
        const wf::AlertRequest asked = questions().first();
        EXPECT_TRUE(asked.message.contains("could not be saved")) << app->alertTexts();
        EXPECT_TRUE(asked.informativeText.contains(qt_error_string(ENOSPC))) << app->alertTexts();
        EXPECT_EQ(asked.buttons, (QStringList{"Cancel", "Quit Anyway"}));
        EXPECT_EQ(asked.cancelButton, 0);
        EXPECT_EQ(asked.parent, static_cast<QWidget*>(window));
        EXPECT_TRUE(doc->contentChanged());
    }

    // A book's tab among others asks the same, to close anyway.
    WrenfieldDoc* other = open(book("two.pdf"));
    ASSERT_TRUE(other);
    mark(doc, 2, QStringLiteral("mark %1").arg(++marks));
    app->alerts().clear();
    wf::setAtomicFileSpaceForTesting(0);
    EXPECT_FALSE(controller->closeTabWin());
    wf::setAtomicFileSpaceForTesting(-1);
    ASSERT_EQ(questions().size(), 1) << app->alertTexts();
    EXPECT_EQ(questions().first().buttons, (QStringList{"Cancel", "Close Anyway"}));
    EXPECT_EQ(CDocumentController::sharedDocumentController()->documentCount(), 2);

    // With room again, the quit asks nothing and the notes are all there.
    app->alerts().clear();
    EXPECT_TRUE(app->services()->mayQuit());
    EXPECT_TRUE(questions().isEmpty()) << app->alertTexts();
    EXPECT_EQ(marksInFile(notes).size(), marks);
}

namespace {

// Every file and folder below the folder, with what each file holds and
// when it was last written.
QStringList folderState(const QString& folder)
{
    QStringList state;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        QString line = info.filePath().mid(folder.size());
        if (info.isFile()) {
            QFile f(info.filePath());
            f.open(QIODevice::ReadOnly);
            line += QStringLiteral(" %1 %2 %3")
                        .arg(info.size())
                        .arg(info.lastModified().toMSecsSinceEpoch())
                        .arg(QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex()));
        }
        state.append(line);
    }
    state.sort();
    return state;
}

} // namespace

TEST_F(NotesKept, AStartOnAReadOnlyLibraryFolderOpensItReadOnlyAndChangesNothing)
{
    // A library of one book with a mark, made by a start as usual.
    const QString path = book("one.pdf");
    ASSERT_EQ(app->delegate()->initDataLib(), 0);
    WrenfieldDoc* doc = open(path);
    ASSERT_TRUE(doc);
    mark(doc, 0, "kept");
    app->closeDocuments();
    app->delegate()->applicationWillTerminate();
    const QString support = wf::AppFolders::applicationSupportFolder();
    const QStringList before = folderState(support);
    ASSERT_TRUE(before.filter("books.db").size() >= 1) << before.join('\n').toStdString();

    // The next start finds the folder read-only (every write refused).
    app->restart();
    wftest::ScopedReadOnlySqlite readOnly;
    wf::setAtomicFileSpaceForTesting(0);
    ASSERT_EQ(app->delegate()->initDataLib(), 0);
    app->delegate()->doSafeInitialisation();
    EXPECT_TRUE(app->delegate()->libraryReadOnly());
    QCoreApplication::processEvents();
    int toldReadOnly = 0;
    for (const wf::AlertRequest& r : app->alerts())
        toldReadOnly += r.message.contains("can't save anything") ? 1 : 0;
    EXPECT_EQ(toldReadOnly, 1) << app->alertTexts();

    // The book opens and shows its mark; a new one is not said to be saved,
    // nor is the reader told again what the start told (it is asked about
    // when the book goes).
    doc = open(path);
    ASSERT_TRUE(doc);
    EXPECT_EQ(marksShown(doc), QStringList{"kept"});
    EXPECT_GT(doc->pageCount(), 1u);
    mark(doc, 1, "new");
    app->alerts().clear();
    doc->saveBookAnnotationsPeriodically();
    wf::flushNoteWrites();
    QCoreApplication::processEvents();
    EXPECT_TRUE(doc->contentChanged());
    EXPECT_TRUE(aboutNotes().isEmpty()) << app->alertTexts();

    app->delegate()->fireSavingActions();
    app->closeDocuments();
    app->delegate()->applicationWillTerminate();
    EXPECT_EQ(folderState(support).join('\n').toStdString(), before.join('\n').toStdString());
}

} // namespace
