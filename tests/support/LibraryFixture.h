#pragma once
// A library window over a few real books (tests/fixtures/
// make_library_books.py: EPUBs with covers and metadata), in the test's own
// process: the application as its launch leaves it, a stand-in reader for
// EPUB so that opening a book makes no web view, and the helpers a user's
// steps need — a new library window, a collection named in place, files
// dropped on a folder of the side bar. Main thread only.
#include <QApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QSet>
#include <QTreeView>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "app/CDocumentController.h"
#include "formats/BookFormats.h"
#include "formats/Fingerprint.h"
#include "formats/search/ContentIndex.h"
#include "library/Database.h"
#include "library/Folder.h"
#include "shelf/HomeShelfViewController.h"
#include "shelf/LibraryOutlineModel.h"
#include "shelf/LibraryOutlineView.h"
#include "shelf/ShelfDoc.h"
#include "shelf/ShelfMetadataLoader.h"
#include "shelf/ShelfSearchWorker.h"
#include "support/LaunchedApp.h"
#include "support/StandInReaders.h"
#include "support/TestSupport.h"

namespace wftest {

// A drag of these files, as the desktop makes it.
inline QMimeData* filesDrag(const QStringList& paths)
{
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls.append(QUrl::fromLocalFile(p));
    data->setUrls(urls);
    return data;
}

class LibraryFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = wf::BookFormats::allFormats();
        // Real EPUB covers and metadata; a stand-in reader opens the book,
        // so no web view is made.
        wf::BookFormat epub = *wf::BookFormats::formatForType("EPUB");
        epub.factory = standInFormat("EPUB", {"epub"}).factory;
        wf::BookFormats::registerFormat(epub);
        app.emplace();
        Article::setFileFingerprinter(&fingerprintOfFile);
        books = app->root() + "/books";
        QProcess p;
        p.start("python3", {WF_SOURCE_DIR "/tests/fixtures/make_library_books.py", books});
        ASSERT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0);
        db = Database::sharedDatabase();
        ASSERT_NE(db, nullptr);
    }
    void TearDown() override
    {
        wf::sharedMetadataLoader()->stop();
        sharedShelfSearchWorker()->cancel();
        ShelfSearchWorker::closeSharedIndexForTesting();
        wf::ContentIndex::close();
        app.reset();
        Article::setFileFingerprinter({});
        wf::BookFormats::restoreFormats(saved);
    }

    ShelfDoc* openLibrary()
    {
        auto* doc = qobject_cast<ShelfDoc*>(CDocumentController::sharedDocumentController()->newDocumentInWindow());
        EXPECT_NE(doc, nullptr);
        if (doc && doc->window()) {
            doc->window()->resize(1000, 700);
            doc->window()->show();
            // A window made active after the test has begun to type takes
            // the focus from a name being edited, and the edit ends unasked.
            doc->window()->activateWindow();
            (void)QTest::qWaitForWindowActive(doc->window(), 10000);
        }
        QCoreApplication::processEvents();
        return doc;
    }
    static HomeShelfViewController* windowOf(ShelfDoc* doc) { return doc->shelfViewController(); }
    static LibraryOutlineModel* sideBar(ShelfDoc* doc) { return windowOf(doc)->outlineModel(); }
    QString book(const QString& name) const { return books + "/" + name; }
    // The line a row is being named in; null when none is open.
    static QLineEdit* editorOf(ShelfDoc* doc, const QModelIndex& row)
    {
        return qobject_cast<QLineEdit*>(windowOf(doc)->sideOutlineView()->indexWidget(row));
    }
    // A collection (or group) made from the tab, named as the user would.
    // (That the name is asked for at once is checked where the library
    // window is; here a window activated late under load may end that edit
    // unasked, and the name is then typed where F2 opens it again.)
    Folder* makeList(ShelfDoc* doc, const QString& name, bool group = false)
    {
        QSet<qint64> before;
        for (Folder* f : db->arrayOfAllFolders())
            before.insert(f->itemId());
        if (group)
            doc->createGroupFolder();
        else
            doc->createReadingList();
        QApplication::processEvents();
        Folder* made = nullptr;
        for (Folder* f : db->arrayOfAllFolders())
            if (!before.contains(f->itemId()))
                made = f;
        EXPECT_NE(made, nullptr);
        if (!made)
            return nullptr;
        QTreeView* view = windowOf(doc)->sideOutlineView();
        QModelIndex row;
        QLineEdit* editor = nullptr;
        const auto editing = [&] {
            row = sideBar(doc)->indexOfFolder(made->itemId());
            editor = row.isValid() ? editorOf(doc, row) : nullptr;
            return editor != nullptr;
        };
        if (!wftest::waitUntil(editing, 2000)) {
            view->setCurrentIndex(row);
            view->edit(row);
            wftest::waitUntil(editing, 5000);
        }
        EXPECT_NE(editor, nullptr);
        if (!editor)
            return nullptr;
        editor->setText(name);
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();
        return sideBar(doc)->folderOf(sideBar(doc)->indexOfFolder(made->itemId()));
    }
    // Drops the files on the side bar's row of the folder (at a row of it,
    // or anywhere: -1).
    bool dropOnFolder(ShelfDoc* doc, Folder* folder, const QStringList& paths, int row = -1)
    {
        std::unique_ptr<QMimeData> data(filesDrag(paths));
        const QModelIndex target = sideBar(doc)->indexOfFolder(folder->itemId());
        if (!sideBar(doc)->canDropMimeData(data.get(), Qt::CopyAction, row, 0, target))
            return false;
        return sideBar(doc)->dropMimeData(data.get(), Qt::CopyAction, row, 0, target);
    }

    std::optional<LaunchedApp> app;
    QList<wf::BookFormat> saved;
    QString books;
    Database* db = nullptr;
};

} // namespace wftest
