// A CHM book opened through the application's own road: merged into one
// paginated page beside its contents, with its cover; the layout switch
// shows it topic by topic (steps, links between topics, the contents
// following) and back; topic by topic it prints, exports and pictures its
// topics; a damaged file ends in an alert.
#include "app/IDocContentsViewController.h"
#include "app/BookBookmarks.h"
#include "app/WrenfieldDoc.h"
#include "app/WrenfieldDocSearch.h"
#include "formats/XMLBook.h"
#include "formats/chm/CHMDocument.h"
#include "platform/Alerts.h"
#include "platform/KeyedArchive.h"
#include "platform/StoredNames.h"
#include "reader/BookContentSession.h"
#include "reader/BookWindowController.h"
#include "reader/CBookThumbView.h"
#include "reader/CBookThumbsLoader.h"
#include "reader/CBookWindow.h"
#include "reader/CProgressController.h"
#include "reader/CHMSheetController.h"
#include "reader/CWebView.h"
#include "reader/DocContentsViewController.h"
#include "reader/PageThumbnailStore.h"
#include "support/HeldRequests.h"
#include "support/LaunchedApp.h"
#include "support/TestSupport.h"
#include "support/WebMarks.h"
#include "support/WebScripts.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPageSize>
#include <QPrinter>
#include <QProgressBar>
#include <QFile>
#include <QItemSelectionModel>
#include <QTest>
#include <QTreeView>
#include <QWebEngineScript>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <poppler-qt6.h>

#include <cmath>
#include <functional>
#include <optional>

namespace {

class CHMReading : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.emplace();
        app->recordAlerts();
        app->folder("books");
    }
    void TearDown() override { app.reset(); }

    QString book(const QString& fixture, const QByteArray& bytes = QByteArray())
    {
        const QString path = app->root() + "/books/" + fixture;
        if (bytes.isNull())
            QFile::copy(QStringLiteral(WF_SOURCE_DIR "/tests/fixtures/chm/") + fixture, path);
        else
            wftest::writeFile(path, bytes);
        return path;
    }

    WrenfieldDoc* open(const QString& path) { return app->open(path); }

    static CWebView* webViewOf(WrenfieldDoc* doc)
    {
        auto* controller = dynamic_cast<DocContentsViewController*>(doc->docViewController());
        return controller ? controller->webView() : nullptr;
    }

    // Answers the layout sheet of the book's window with OK.
    static bool acceptLayoutSheet(WrenfieldDoc* doc)
    {
        CHMSheetController* sheet = nullptr;
        if (!wftest::waitUntil([&] { return (sheet = doc->window()->findChild<CHMSheetController*>()) != nullptr; }))
            return false;
        sheet->dismissCHMSheet(CHMSheetController::kOK);
        return true;
    }

    static QVariant runScript(CWebView* view, const QString& script, quint32 world)
    {
        return wftest::runScript(view->bookPage(), script, world);
    }
    static QString shownFile(CWebView* view) { return view->bookPage()->url().path(); }

    std::optional<wftest::LaunchedApp> app;
};

} // namespace

TEST_F(CHMReading, MergedAndTopicByTopicThroughTheLayoutSwitch)
{
    WrenfieldDoc* doc = open(book("merged.chm"));
    ASSERT_TRUE(doc);
    EXPECT_TRUE(app->alerts().isEmpty());
    ASSERT_TRUE(doc->chmDoc());
    EXPECT_GT(doc->bookId(), 0);  // the library has its row
    CWebView* view = webViewOf(doc);
    ASSERT_TRUE(view);
    doc->window()->resize(1000, 700);

    // Merged and paginated, cached, its contents beside it.
    ASSERT_TRUE(wftest::waitUntil([&] { return doc->pageCount() > 1 && !doc->xmlBook()->bookCache().isEmpty(); },
                                  60000));
    EXPECT_FALSE(doc->xmlBook()->isInXMLOrgMode());
    const qint64 mergedLayout = view->displayMode();
    EXPECT_LT(mergedLayout, kDisplayPerFile);
    EXPECT_EQ(shownFile(view), QStringLiteral("/chmbook.html"));
    auto* toc = qobject_cast<QTreeView*>(doc->docViewController()->tocView());
    ASSERT_TRUE(toc && toc->model());
    const QModelIndex top = toc->model()->index(0, 0);
    EXPECT_EQ(toc->model()->index(0, 0, top).data().toString(), QStringLiteral("Home"));
    // The cover block shows the home page's portrait picture; a "../" link
    // of a topic leads to the anchor of its target in the page.
    const auto main = QWebEngineScript::MainWorld;
    EXPECT_TRUE(wftest::waitUntil(
        [&] {
            return runScript(view, "document.getElementById('bookcoverimg').getAttribute('src')", main).toString()
                   == QStringLiteral("images/cover.png");
        },
        10000));
    EXPECT_TRUE(runScript(view, "!!document.getElementById('othernotes.htmn2')", main).toBool());
    EXPECT_EQ(runScript(view, "document.querySelectorAll('a[href=\"#othernotes.htmn2\"]').length", main).toInt(), 1);

    // The reader goes into the book; the page of each topic (that of its
    // first contents entry) is kept for what follows.
    const QStringList topics = [] {
        QStringList list{QStringLiteral("index.htm")};
        for (int n = 1; n <= 12; ++n)
            list.append(QStringLiteral("html/Chapter%1.htm").arg(n, 2, 10, QLatin1Char('0')));
        list.append(QStringLiteral("html/sub/Deep.htm"));
        for (int n = 1; n <= 4; ++n)
            list.append(QStringLiteral("other/Note%1.htm").arg(n));
        list.append(QStringLiteral("other/Notes.htm"));
        return list;
    }();
    QHash<QString, qint64> mergedPages;
    for (const QString& topic : topics)
        mergedPages.insert(topic, BookContentSession::pageOfTopic(topic, doc->tocSource()->getRootOutline().get()));
    const qint64 readPage = mergedPages.value(QStringLiteral("html/Chapter06.htm"));
    ASSERT_GT(readPage, 1);
    view->goToPageByIndex(readPage);
    ASSERT_TRUE(wftest::waitUntil([&] { return qint64(view->currentPageIndex()) == readPage; }, 10000));

    // The switch asks: cancelled, nothing changes; accepted, the book is
    // shown topic by topic, at the topic that starts on the page read.
    auto* controller = dynamic_cast<DocContentsViewController*>(doc->docViewController());
    ASSERT_TRUE(controller);
    controller->toggleCHMTraditionalLayout();
    CHMSheetController* sheet = doc->window()->findChild<CHMSheetController*>();
    ASSERT_TRUE(sheet);
    sheet->dismissCHMSheet(0);
    QTest::qWait(50);
    EXPECT_FALSE(doc->xmlBook()->isInXMLOrgMode());
    EXPECT_FALSE(doc->getPreferenceWithKey(wf::BookPreference::CHMMode).isValid());
    controller->toggleCHMTraditionalLayout();
    ASSERT_TRUE(acceptLayoutSheet(doc));
    ASSERT_TRUE(wftest::waitUntil(
        [&] { return doc->xmlBook() && doc->xmlBook()->isInXMLOrgMode() && doc->pageCount() == 19; }, 20000));
    view = webViewOf(doc);
    EXPECT_EQ(view->displayMode(), qint64(kDisplayPerFile));
    EXPECT_EQ(doc->getPreferenceWithKey(wf::BookPreference::CHMMode).toString(), QStringLiteral("org"));
    ASSERT_TRUE(wftest::waitUntil([&] { return shownFile(view) != QStringLiteral("/index.htm"); }, 10000));
    // A topic file shows as it stands, nothing of it held out of sight.
    EXPECT_EQ(runScript(view, "getComputedStyle(document.documentElement).visibility", main).toString(),
              QStringLiteral("visible"));
    const QString keptTopic = shownFile(view).mid(1);
    EXPECT_EQ(mergedPages.value(keptTopic, -1), readPage) << keptTopic.toStdString();
    EXPECT_EQ(view->chmUrlForPageIndex(qint64(view->currentPageIndex())).path(), shownFile(view));

    // Pages step from topic to topic; a link of a topic (its case not the
    // file's) leads to another, and the page follows.
    view->goToPageByIndex(0);
    ASSERT_TRUE(wftest::waitUntil([&] { return shownFile(view) == QStringLiteral("/index.htm"); }, 10000));
    view->goToNextPage();
    ASSERT_TRUE(wftest::waitUntil([&] { return shownFile(view) == QStringLiteral("/html/Chapter01.htm"); }, 10000));
    // The page index follows the topic shown a moment later.
    ASSERT_TRUE(wftest::waitUntil([&] { return view->currentPageIndex() == 1u; }, 10000));
    EXPECT_EQ(view->chmUrlForPageIndex(1).path(), QStringLiteral("/html/Chapter01.htm"));
    EXPECT_FALSE(view->chmUrlForPageIndex(19).isValid());
    ASSERT_TRUE(wftest::waitUntil(
        [&] { return runScript(view, "!!document.querySelector('a[href=\"chapter02.htm\"]')", main).toBool(); }));
    runScript(view, "document.querySelector('a[href=\"chapter02.htm\"]').click(); true", main);
    ASSERT_TRUE(wftest::waitUntil([&] { return view->currentPageIndex() == 2u; }, 10000));
    EXPECT_EQ(shownFile(view).toLower(), QStringLiteral("/html/chapter02.htm"));
    view->goToPreviousPage();
    ASSERT_TRUE(wftest::waitUntil([&] { return view->currentPageIndex() == 1u; }, 10000));
    // The user's own click on that link (the page scripts take such clicks
    // over, once they are in the page) leads there as well.
    ASSERT_TRUE(wftest::waitUntil([&] {
        return runScript(view,
                         "typeof window.chmbook_init === 'function'"
                         " && !!document.querySelector('a[href=\"chapter02.htm\"]')",
                         QWebEngineScript::ApplicationWorld)
            .toBool();
    }));
    // On a busy machine the page may not take input yet when its link is
    // there: a click that went nowhere is made again.
    bool followed = false;
    for (int attempt = 0; attempt < 5 && !followed; ++attempt) {
        const QVariantList at = runScript(view,
                                          "(function(){var b=document.querySelector('a[href=\"chapter02.htm\"]')"
                                          ".getBoundingClientRect();return [b.left+b.width/2,b.top+b.height/2];})()",
                                          main)
                                    .toList();
        ASSERT_EQ(at.size(), 2);
        QTest::mouseClick(view->focusProxy(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(int(at[0].toDouble()), int(at[1].toDouble())));
        followed = wftest::waitUntil([&] { return view->currentPageIndex() == 2u; }, 3000);
    }
    ASSERT_TRUE(followed);
    EXPECT_EQ(shownFile(view).toLower(), QStringLiteral("/html/chapter02.htm"));
    view->goToPreviousPage();
    ASSERT_TRUE(wftest::waitUntil([&] { return view->currentPageIndex() == 1u; }, 10000));
    // The reader's keys step from topic to topic and to the book's ends.
    struct KeyStep {
        Qt::Key key;
        quint64 page;
    } const keySteps[] = {{Qt::Key_Right, 2}, {Qt::Key_Left, 1}, {Qt::Key_End, 18}, {Qt::Key_Home, 0}, {Qt::Key_Right, 1}};
    for (const KeyStep& k : keySteps) {
        QTest::keyClick(view->focusProxy(), k.key);
        EXPECT_TRUE(wftest::waitUntil([&] { return view->currentPageIndex() == k.page; }, 10000))
            << int(k.key) << " left the reader on " << view->currentPageIndex();
    }
    ASSERT_EQ(view->currentPageIndex(), 1u);
    // The contents lead to their topic.
    toc = qobject_cast<QTreeView*>(doc->docViewController()->tocView());
    const QModelIndex home = toc->model()->index(0, 0, toc->model()->index(0, 0));
    const QModelIndex deep = toc->model()->index(12, 0, home);
    ASSERT_EQ(deep.data().toString(), QStringLiteral("Deep"));
    toc->selectionModel()->select(deep, QItemSelectionModel::ClearAndSelect);
    ASSERT_TRUE(wftest::waitUntil([&] { return view->currentPageIndex() == 13u; }, 10000));
    EXPECT_EQ(shownFile(view), QStringLiteral("/html/sub/Deep.htm"));

    // Find in Book steps through the marks of a topic, then on to the next
    // topic that holds the word, round the book, and back.
    const auto currentMark = [&] {
        return runScript(view,
                         "(function(){var m=document.querySelector('span.wf_search_current');"
                         "return m ? m.textContent : '';})()",
                         main)
            .toString();
    };
    const auto find = [&](int direction) {
        const QString word = QStringLiteral("deep");
        if (direction > 0)
            view->selectNext(-1, word, word, qint64(view->currentPageIndex()));
        else
            view->selectPrevious(-1, word, word, qint64(view->currentPageIndex()));
    };
    find(1);
    ASSERT_TRUE(wftest::waitUntil([&] { return currentMark() == QStringLiteral("Deep"); }, 10000));
    EXPECT_EQ(view->currentPageIndex(), 13u);  // its one mark, in the topic shown
    // On to "Deeper" in chapter 3, round the book, and back.
    const auto foundIn = [&](const QString& file, quint64 page) {
        return wftest::waitUntil(
            [&] { return shownFile(view) == file && view->currentPageIndex() == page && !currentMark().isEmpty(); },
            10000);
    };
    find(1);
    EXPECT_TRUE(foundIn(QStringLiteral("/html/Chapter03.htm"), 3)) << shownFile(view).toStdString();
    find(-1);
    EXPECT_TRUE(foundIn(QStringLiteral("/html/sub/Deep.htm"), 13)) << shownFile(view).toStdString();

    // And back: the toolbar's layout button asks, then merges the book again,
    // and the reader is on the page of the topic they were in.
    // Meanwhile the topic stays in sight, as it was, until the merged page
    // is laid out and shows the reader's page: no blank page, nor the new
    // page at its start or before its pages are made.
    QObject button;
    controller->layoutBookPage(&button);
    ASSERT_TRUE(acceptLayoutSheet(doc));
    QCoreApplication::sendPostedEvents(doc, QEvent::MetaCall);  // the sheet's OK reads the book again
    view = webViewOf(doc);
    ASSERT_TRUE(view->holdsPicture());
    const auto* held = view->findChild<QLabel*>(QStringLiteral("heldPicture"));
    ASSERT_TRUE(held && held->isVisible());
    EXPECT_EQ(held->geometry(), view->rect());
    const QImage picture = held->pixmap().toImage();
    ASSERT_FALSE(picture.isNull());
    // (The topic's text on it: not one plain colour.)
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    int darkest = 255;
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            darkest = std::min<int>(darkest, grey.constScanLine(y)[x]);
    EXPECT_LT(darkest, 128);
    const auto deepPage = [&] {
        const wf::COutline* toc = doc->tocSource();
        return toc ? BookContentSession::pageOfTopic(QStringLiteral("html/sub/Deep.htm"), toc->getRootOutline().get())
                   : qint64(-1);
    };
    ASSERT_TRUE(wftest::waitUntil([&] { return !view->holdsPicture(); }, 30000));
    EXPECT_FALSE(doc->xmlBook()->isInXMLOrgMode());
    EXPECT_GT(doc->pageCount(), 1u);
    EXPECT_GT(deepPage(), 0);
    EXPECT_EQ(qint64(view->currentPageIndex()), deepPage());
    EXPECT_TRUE(runScript(view, "WF.book.ready && !WF.book.paginating", QWebEngineScript::ApplicationWorld).toBool());
    // In the page layout it was read in as one book.
    EXPECT_EQ(webViewOf(doc)->displayMode(), mergedLayout);
    ASSERT_TRUE(wftest::waitUntil(
        [&] { return deepPage() > 0 && qint64(webViewOf(doc)->currentPageIndex()) == deepPage(); }, 30000))
        << "page " << webViewOf(doc)->currentPageIndex() << ", Deep's " << deepPage();
    EXPECT_EQ(doc->getPreferenceWithKey(wf::BookPreference::CHMMode).toString(), QStringLiteral("auto"));
    EXPECT_TRUE(app->alerts().isEmpty());
}

// A reader's notes and bookmarks never go with a view setting. A new text
// encoding keeps them on their words. Each layout (merged, topic by topic)
// places them its own way: switching, those of the layout left wait beside
// the notes file, as the sheet says, and come back when the reader does.
TEST_F(CHMReading, NotesAndBookmarksStayThroughAnEncodingAndWaitAsideForTheirLayout)
{
    app->services()->loadBookmarkLists();  // what the launch does once the library is open
    WrenfieldDoc* doc = open(book("merged.chm"));
    ASSERT_TRUE(doc);
    doc->window()->resize(1000, 700);
    const auto laidOut = [&] {
        return wftest::waitUntil(
            [&] {
                return doc->xmlBook() && !doc->xmlBook()->isInXMLOrgMode() && doc->pageCount() > 1
                    && !doc->xmlBook()->bookCache().isEmpty();
            },
            60000);
    };
    ASSERT_TRUE(laidOut());
    CWebView* view = webViewOf(doc);
    // Continuous: every page stands in the view to be marked.
    QAction continuous;
    continuous.setData(101);
    doc->docViewController()->layoutBookPage(&continuous);
    ASSERT_EQ(view->displayMode(), 1);
    ASSERT_TRUE(wftest::waitUntil(
        [&] {
            return runScript(view, "!!(window.WF && WF.book && WF.book.ready && !WF.book.paginating && WF.marks)",
                             QWebEngineScript::ApplicationWorld)
                .toBool();
        },
        60000));
    ASSERT_TRUE(wftest::selectFirstWords(view));
    auto a = wftest::markSelection(view, 106);
    ASSERT_TRUE(a) << view->lastRefusal().toStdString();
    view->setNoteText(QStringLiteral("merged note"), a.get());
    const QString key = a->inPagePosition();
    doc->bookmarks()->insertNewBookmarkAtPage(2);
    ASSERT_EQ(doc->bookmarks()->bookmarkedPages(), (QList<qint64>{2}));
    const QString notes = doc->_noteFile();
    // The merged layout's note, on its words again, and its bookmark.
    const auto mergedNotesBack = [&] {
        return wftest::waitUntil(
            [&] {
                CWebView* v = webViewOf(doc);
                return v && v->annotations().size() == 1 && v->annotations().first()->inPagePosition() == key
                    && v->annotations().first()->contents() == QStringLiteral("merged note")
                    && wftest::drawnMarks(v) == 1;
            },
            30000);
    };

    // Read again in another encoding: the notes file and the bookmark stay.
    doc->reloadWithEncoding(QStringLiteral("windows-1252"));
    ASSERT_TRUE(laidOut());
    EXPECT_TRUE(mergedNotesBack());
    EXPECT_TRUE(QFileInfo::exists(notes));
    EXPECT_EQ(doc->bookmarks()->bookmarkedPages(), (QList<qint64>{2}));

    // Topic by topic: the sheet says where they wait, and they do.
    auto* controller = dynamic_cast<DocContentsViewController*>(doc->docViewController());
    ASSERT_TRUE(controller);
    controller->toggleCHMTraditionalLayout();
    CHMSheetController* sheet = nullptr;
    ASSERT_TRUE(wftest::waitUntil([&] { return (sheet = doc->window()->findChild<CHMSheetController*>()) != nullptr; }));
    const QString merged = doc->layoutNotesAsidePath(false);
    EXPECT_TRUE(merged.endsWith(".xnote2.merged")) << merged.toStdString();
    auto* detail = sheet->findChild<QLabel*>(QStringLiteral("layoutDetail"));
    ASSERT_TRUE(detail);
    // In a reader's words: no inner file named after the fingerprint.
    EXPECT_TRUE(detail->text().contains(QStringLiteral("put aside with the book's notes")))
        << detail->text().toStdString();
    EXPECT_FALSE(detail->text().contains(doc->fingerPrint())) << detail->text().toStdString();
    sheet->dismissCHMSheet(CHMSheetController::kOK);
    ASSERT_TRUE(wftest::waitUntil(
        [&] { return doc->xmlBook() && doc->xmlBook()->isInXMLOrgMode() && doc->pageCount() == 19; }, 30000));
    const QVariantMap aside = wf::KeyedArchive::unarchiveObjectWithFile(merged).toMap();
    ASSERT_EQ(aside.value("notes").toList().size(), 1);
    EXPECT_EQ(aside.value("notes").toList().first().toMap().value("contents").toString(), "merged note");
    ASSERT_EQ(aside.value("bookmarks").toList().size(), 1);
    EXPECT_EQ(aside.value("bookmarks").toList().first().toMap().value("pageIndex").toLongLong(), 2);
    EXPECT_FALSE(QFileInfo::exists(notes));
    EXPECT_EQ(doc->bookmarks()->count(), 0);
    EXPECT_TRUE(webViewOf(doc)->annotations().isEmpty());
    // This layout's own bookmark.
    doc->bookmarks()->insertNewBookmarkAtPage(3);
    ASSERT_EQ(doc->bookmarks()->bookmarkedPages(), (QList<qint64>{3}));

    // Merged again: its note and bookmark are back, the topics' bookmark waits.
    QObject button;
    controller->layoutBookPage(&button);
    ASSERT_TRUE(acceptLayoutSheet(doc));
    ASSERT_TRUE(laidOut());
    EXPECT_TRUE(mergedNotesBack());
    EXPECT_EQ(doc->bookmarks()->bookmarkedPages(), (QList<qint64>{2}));
    EXPECT_FALSE(QFileInfo::exists(merged));
    const QVariantMap topics = wf::KeyedArchive::unarchiveObjectWithFile(doc->layoutNotesAsidePath(true)).toMap();
    ASSERT_EQ(topics.value("bookmarks").toList().size(), 1);
    EXPECT_EQ(topics.value("bookmarks").toList().first().toMap().value("pageIndex").toLongLong(), 3);
    EXPECT_TRUE(topics.value("notes").toList().isEmpty());

    // Topic by topic once more: its bookmark (all its file held) is back.
    controller = dynamic_cast<DocContentsViewController*>(doc->docViewController());
    ASSERT_TRUE(controller);
    controller->toggleCHMTraditionalLayout();
    ASSERT_TRUE(acceptLayoutSheet(doc));
    ASSERT_TRUE(wftest::waitUntil(
        [&] { return doc->xmlBook() && doc->xmlBook()->isInXMLOrgMode() && doc->pageCount() == 19; }, 30000));
    EXPECT_TRUE(wftest::waitUntil([&] { return doc->bookmarks()->bookmarkedPages() == QList<qint64>{3}; }, 10000));
    EXPECT_FALSE(QFileInfo::exists(doc->layoutNotesAsidePath(true)));
    EXPECT_EQ(wf::KeyedArchive::unarchiveObjectWithFile(merged).toMap().value("notes").toList().size(), 1);
    EXPECT_TRUE(app->alerts().isEmpty()) << app->alertTexts();
}

// A reader who steps on while the first topic of the layout is still on
// its way stays where they went: the topic read last, which the view opened
// at, is not asked for once more when the topics are counted.
TEST_F(CHMReading, AStepWhileTheFirstTopicLoadsIsKept)
{
    WrenfieldDoc* doc = open(book("merged.chm"));
    ASSERT_TRUE(doc && doc->chmDoc());
    doc->window()->resize(1000, 700);
    ASSERT_TRUE(wftest::waitUntil([&] { return doc->pageCount() > 1 && !doc->xmlBook()->bookCache().isEmpty(); },
                                  60000));
    const qint64 readPage = BookContentSession::pageOfTopic(QStringLiteral("html/Chapter06.htm"),
                                                            doc->tocSource()->getRootOutline().get());
    ASSERT_GT(readPage, 1);
    webViewOf(doc)->goToPageByIndex(readPage);
    ASSERT_TRUE(wftest::waitUntil([&] { return qint64(webViewOf(doc)->currentPageIndex()) == readPage; }, 10000));

    auto* controller = dynamic_cast<DocContentsViewController*>(doc->docViewController());
    ASSERT_TRUE(controller);
    controller->toggleCHMTraditionalLayout();
    ASSERT_TRUE(acceptLayoutSheet(doc));
    CWebView* view = nullptr;
    ASSERT_TRUE(wftest::waitUntil(
        [&] {
            view = doc->xmlBook() && doc->xmlBook()->isInXMLOrgMode() ? webViewOf(doc) : nullptr;
            return view && view->displayMode() == qint64(kDisplayPerFile)
                   && shownFile(view).startsWith(QStringLiteral("/html/"));
        },
        20000));
    // Shown from the start as the page it is (the topic that starts on the
    // page read: chapter 6, or one after it on the same page).
    EXPECT_GE(view->currentPageIndex(), 6u);
    EXPECT_EQ(view->chmUrlForPageIndex(qint64(view->currentPageIndex())).path(), shownFile(view));
    const bool topicsCounted = doc->pageCount() == 19;
    view->goToPageByIndex(2);
    ASSERT_TRUE(wftest::waitUntil([&] { return doc->pageCount() == 19; }, 20000));
    EXPECT_EQ(view->currentPageIndex(), 2u) << (topicsCounted ? "stepped after the first topic loaded" : "");
    ASSERT_TRUE(wftest::waitUntil([&] { return shownFile(view).toLower() == QStringLiteral("/html/chapter02.htm"); },
                                  10000));
    ASSERT_TRUE(wftest::waitUntil(
        [&] { return runScript(view, "document.readyState", QWebEngineScript::MainWorld).toString() == "complete"; }));
    EXPECT_EQ(view->currentPageIndex(), 2u);

    // The View menu's Traditional CHM Layout, ticked now, is no dead item:
    // chosen again it asks to show the book as one again (cancelled here).
    ASSERT_TRUE(wftest::waitUntil([&] { return !doc->window()->findChild<CHMSheetController*>(); }));
    doc->toggleCHMTraditionalLayout(nullptr);
    CHMSheetController* back = nullptr;
    ASSERT_TRUE(wftest::waitUntil([&] { return (back = doc->window()->findChild<CHMSheetController*>()) != nullptr; }));
    back->dismissCHMSheet(0);
    ASSERT_TRUE(wftest::waitUntil([&] { return !doc->window()->findChild<CHMSheetController*>(); }));
    EXPECT_TRUE(doc->xmlBook()->isInXMLOrgMode());

    // A page layout chosen from the topics (the View menu's or the layout
    // menu's Two Pages) is the one the merged book comes back in.
    QObject twoPages;
    twoPages.setProperty("tag", 100 + kDisplayTwoUp);
    controller->layoutBookPage(&twoPages);
    ASSERT_TRUE(acceptLayoutSheet(doc));
    ASSERT_TRUE(wftest::waitUntil(
        [&] { return doc->xmlBook() && !doc->xmlBook()->isInXMLOrgMode() && doc->pageCount() > 1; }, 60000));
    EXPECT_EQ(webViewOf(doc)->displayMode(), qint64(kDisplayTwoUp));
    EXPECT_TRUE(app->alerts().isEmpty());
}

TEST_F(CHMReading, ABookOfFewTopicsHasNoOtherLayout)
{
    WrenfieldDoc* doc = open(book("org.chm"));
    ASSERT_TRUE(doc && doc->chmDoc());
    ASSERT_TRUE(wftest::waitUntil([&] { return doc->pageCount() == 6; }, 20000));
    EXPECT_TRUE(doc->chmDoc()->onlyTraditional());
    auto* controller = dynamic_cast<DocContentsViewController*>(doc->docViewController());
    ASSERT_TRUE(controller);
    controller->toggleCHMTraditionalLayout();
    QObject menuItem;
    menuItem.setProperty("tag", 100);
    controller->layoutBookPage(&menuItem);
    QTest::qWait(100);
    EXPECT_FALSE(doc->window()->findChild<CHMSheetController*>());
}

// A book too small for annotations still reads from topic to topic by
// its contents' list: keys, the wheel and the Go menu's commands.
TEST_F(CHMReading, ABookOfThreeTopicsStepsThroughThemByKeysAndWheel)
{
    WrenfieldDoc* doc = open(book("few.chm"));
    ASSERT_TRUE(doc && doc->chmDoc());
    EXPECT_FALSE(doc->chmDoc()->supportAnnotations());
    CWebView* view = webViewOf(doc);
    ASSERT_TRUE(view);
    ASSERT_TRUE(wftest::waitUntil([&] { return shownFile(view) == QStringLiteral("/f1.htm"); }, 20000));
    EXPECT_TRUE(view->canGoToNextPage());
    const auto wheel = [&](int dy) {
        QWidget* proxy = view->focusProxy();
        const QPointF at(100, 100);
        QWheelEvent e(at, proxy->mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(proxy, &e);
    };
    const struct {
        std::function<void()> act;
        const char* file;
        quint64 page;
    } steps[] = {
        {[&] { QTest::keyClick(view->focusProxy(), Qt::Key_Right); }, "/f2.htm", 1},
        {[&] { QTest::keyClick(view->focusProxy(), Qt::Key_End); }, "/f3.htm", 2},
        {[&] { QTest::keyClick(view->focusProxy(), Qt::Key_Home); }, "/f1.htm", 0},
        {[&] { QTest::keyClick(view->focusProxy(), Qt::Key_Space); }, "/f2.htm", 1},
        {[&] { QTest::qWait(600); wheel(-120); }, "/f3.htm", 2},
        {[&] { QTest::qWait(600); wheel(120); }, "/f2.htm", 1},
        {[&] { view->goToLastPage(); }, "/f3.htm", 2},
    };
    for (const auto& step : steps) {
        step.act();
        // (The topic shown and the page count it as shown once it has loaded.)
        EXPECT_TRUE(wftest::waitUntil(
            [&] { return shownFile(view) == QLatin1String(step.file) && view->currentPageIndex() == step.page; },
            10000))
            << step.file << ": on " << shownFile(view).toStdString() << ", page " << view->currentPageIndex();
    }
    EXPECT_FALSE(view->canGoToNextPage());
    // Its topics are its pages: counted, and the contents row follows them.
    EXPECT_EQ(doc->pageCount(), 3u);
    auto* toc = qobject_cast<QTreeView*>(doc->docViewController()->tocView());
    ASSERT_TRUE(toc && toc->selectionModel());
    EXPECT_TRUE(wftest::waitUntil(
        [&] {
            const QModelIndexList rows = toc->selectionModel()->selectedRows();
            return !rows.isEmpty() && rows.first().data().toString() == QStringLiteral("Part 3");
        },
        5000));
    EXPECT_TRUE(app->alerts().isEmpty());
}

// A book shown topic by topic prints and exports its topics one after
// another in contents order, each with its text, the contents as the
// outline; and its topics have thumbnails.
TEST_F(CHMReading, ABookShownTopicByTopicPrintsExportsAndPicturesItsTopics)
{
    WrenfieldDoc* doc = open(book("org.chm"));
    ASSERT_TRUE(doc && doc->chmDoc());
    ASSERT_TRUE(wftest::waitUntil([&] { return doc->pageCount() == 6; }, 20000));
    ASSERT_TRUE(doc->isInOrgMode());
    CWebView* view = webViewOf(doc);
    ASSERT_TRUE(view);
    ASSERT_TRUE(wftest::waitUntil([&] { return view->canRenderPagesToPDF(); }, 20000));
    EXPECT_EQ(doc->canDealWithAction("printDocument", nullptr), 1);
    EXPECT_EQ(doc->canDealWithAction("saveDocumentToPDF", nullptr), 1);

    const QStringList words{"orgstartword", "orgword1", "orgword2", "orgword3", "orgword4", "orgword5"};
    // The page of the PDF each word is on; -1 where none has it.
    const auto pagesOfWords = [&](Poppler::Document& pdf) {
        QList<int> at;
        for (const QString& word : words) {
            int found = -1;
            for (int k = 0; k < pdf.numPages() && found < 0; ++k)
                if (pdf.page(k)->text(QRectF()).contains(word))
                    found = k;
            at << found;
        }
        return at;
    };
    const QString exported = app->root() + "/topics.pdf";
    WrenfieldDoc::setSavePanelRunner([&](const QString&, QWidget*, WrenfieldDoc::ExportRange*) { return exported; });
    // The bar's values while the topics print: it moves on with each topic
    // (the first half of the bar), then with the file written.
    auto* window = dynamic_cast<BookWindowController*>(doc->windowController());
    ASSERT_TRUE(window);
    QList<int> barValues;
    const auto watchTheBar = [&] {
        CProgressController* sheet = window->progressController();
        QProgressBar* bar = sheet ? sheet->findChild<QProgressBar*>() : nullptr;
        if (bar)
            QObject::connect(bar, &QProgressBar::valueChanged, sheet, [&barValues](int v) { barValues << v; });
        return bar != nullptr;
    };
    doc->saveDocumentToPDF(nullptr);
    ASSERT_TRUE(watchTheBar());
    ASSERT_TRUE(wftest::waitUntil([&] { return !doc->inWritingPDF(); }, 60000));
    ASSERT_TRUE(app->alerts().isEmpty()) << app->alertTexts();
    QList<int> steps;
    for (int topic = 1; topic <= 6; ++topic)
        steps << int(std::lround(topic * 10000.0 / 12));
    steps << 10000;
    EXPECT_EQ(barValues, steps);
    std::unique_ptr<Poppler::Document> pdf = Poppler::Document::load(exported);
    ASSERT_TRUE(pdf);
    const QList<int> at = pagesOfWords(*pdf);
    for (qsizetype i = 0; i < at.size(); ++i) {
        EXPECT_GE(at.at(i), 0) << words.at(i).toStdString();
        if (i > 0) {
            EXPECT_GT(at.at(i), at.at(i - 1)) << "in contents order: " << words.at(i).toStdString();
        }
    }
    // The contents, each entry leading to its topic.
    const QVector<Poppler::OutlineItem> outline = pdf->outline();
    ASSERT_EQ(outline.size(), 6);
    const QStringList titles{"Start", "Topic 1", "Topic 2", "Topic 3", "Topic 4", "Topic 5"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(outline.at(i).name(), titles.at(i));
        const QSharedPointer<const Poppler::LinkDestination> dest = outline.at(i).destination();
        ASSERT_TRUE(dest) << i;
        EXPECT_EQ(dest->pageNumber() - 1, at.at(i)) << i;
    }

    // Printed to a PDF file: every topic's text, on the paper chosen.
    const QString printed = app->root() + "/printed-topics.pdf";
    WrenfieldDoc::setPrintPanelRunner([&](QPrinter* printer, QWidget*, QWidget*) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(printed);
        printer->setPageSize(QPageSize(QPageSize::A5));
        return true;
    });
    doc->printDocument(nullptr);
    ASSERT_TRUE(wftest::waitUntil([&] { return !doc->inWritingPDF() && QFile::exists(printed); }, 60000));
    std::unique_ptr<Poppler::Document> paper = Poppler::Document::load(printed);
    ASSERT_TRUE(paper);
    for (int found : pagesOfWords(*paper))
        EXPECT_GE(found, 0);
    const QSizeF a5 = QPageSize(QPageSize::A5).size(QPageSize::Point);
    EXPECT_NEAR(paper->page(0)->pageSizeF().width(), a5.width(), 1.0);
    WrenfieldDoc::setPrintPanelRunner({});
    WrenfieldDoc::setSavePanelRunner({});

    // The thumbnails: one per topic, each a picture of its own topic.
    auto* controller = dynamic_cast<DocContentsViewController*>(doc->docViewController());
    ASSERT_TRUE(controller && controller->isSideGroupShown(4));
    controller->selectTabViewGroupItem(4);
    std::shared_ptr<wf::PageThumbnailStore> store = controller->thumbnailStore();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->source()->pageCount(), 6);
    const int side = controller->thumbView()->thumbnailSide();
    ASSERT_TRUE(wftest::waitUntil([&] {
        return !store->thumbnail(0, side).isNull() && !store->thumbnail(1, side).isNull();
    }, 30000));
    EXPECT_FALSE(CBookThumbsLoader::isOneColour(store->thumbnail(1, side)));
    EXPECT_NE(store->thumbnail(0, side), store->thumbnail(1, side));
}

TEST(CHMTopicPages, TheMainFrameGoesOnlyToFilesOfTheBook)
{
    const QUrl page(QStringLiteral("opeb://fp/chmbook.html"));
    const struct {
        const char* url;
        bool topicPages;
        bool accepted;
    } cases[] = {
        {"opeb://fp/chmbook.html#htmla.htm", false, true},
        {"opeb://fp/html/a.htm", false, false},
        {"opeb://fp/html/a.htm", true, true},
        {"itss://fp/html/a.htm", true, true},
        {"http://example.com/a.htm", true, false},
        {"file:///etc/passwd", true, false},
        {"about:blank", true, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CWebBookPage::acceptsNavigation(QUrl(QString::fromLatin1(c.url)), true, page, c.topicPages),
                  c.accepted)
            << c.url << " " << c.topicPages;
}

TEST(CHMTopicPages, FindGoesOnToTheNextTopicHoldingTheWordsRoundTheBook)
{
    const QStringList texts{"alpha", "beta river", "gamma", "River delta", "epsilon"};
    const auto textOf = [&](qint64 topic) { return texts.value(topic); };
    const struct {
        qint64 from;
        int direction;
        QStringList words;
        qint64 topic;
    } cases[] = {
        {0, 1, {"river"}, 1},
        {1, 1, {"river"}, 3},
        {3, 1, {"river"}, 1},               // round the end
        {3, -1, {"river"}, 1},
        {1, -1, {"river"}, 3},              // round the start
        {1, 1, {"beta"}, -1},               // only in the topic shown
        {0, 1, {"zeta"}, -1},
        {4, 1, {"gamma", "epsilon"}, 2},    // any of the words
        {2, 1, {"DELTA"}, 3},               // any case
        {9, -1, {"river"}, 3},              // from beyond the end: the last topic
    };
    for (const auto& c : cases)
        EXPECT_EQ(CWebView::nextTopicHolding(c.from, c.direction, texts.size(), c.words, textOf), c.topic)
            << c.from << " " << c.direction << " " << c.words.join(',').toStdString();
    EXPECT_EQ(CWebView::nextTopicHolding(0, 1, 1, {"alpha"}, textOf), -1);
}

TEST_F(CHMReading, ADamagedBookEndsInAnAlert)
{
    QByteArray bytes = wftest::readFile(QStringLiteral(WF_SOURCE_DIR "/tests/fixtures/chm/merged.chm"));
    bytes.replace(bytes.size() - 6000, 6000, QByteArray(6000, '\0'));
    open(book("damaged.chm", bytes));
    ASSERT_TRUE(wftest::waitUntil([&] { return !app->alerts().isEmpty(); }, 10000));
    EXPECT_TRUE(app->alerts().first().informativeText.startsWith(QStringLiteral("Can't read from book content.")))
        << app->alerts().first().informativeText.toStdString();
}

// A book read topic by topic keeps its bookmarks on topics: the topic shown
// wears its ribbon when it is bookmarked, also when the reader comes back
// to it from another, and the ribbon clicked takes the bookmark off.
TEST_F(CHMReading, ABookmarkedTopicShowsItsRibbonAndAClickOnItTakesTheBookmarkOff)
{
    app->services()->loadBookmarkLists();  // what the launch does once the library is open
    WrenfieldDoc* doc = open(book("org.chm"));
    ASSERT_TRUE(doc && doc->chmDoc());
    ASSERT_TRUE(wftest::waitUntil([&] { return doc->pageCount() == 6; }, 20000));
    ASSERT_TRUE(doc->chmDoc()->supportAnnotations());
    CWebView* view = webViewOf(doc);
    ASSERT_TRUE(view);
    const quint32 world = QWebEngineScript::ApplicationWorld;
    const auto showTopic = [&](qint64 page) {
        view->goToPageByIndex(page);
        return wftest::waitUntil(
            [&] {
                return view->currentPageIndex() == quint64(page)
                    && runScript(view, "typeof window.chmbook_init === 'function'", world).toBool();
            },
            10000);
    };
    // The ribbon's box in the topic shown (empty without one).
    const auto ribbon = [&] {
        return runScript(view,
                         "(function(){var i=document.querySelector('body > .wf_pagemark > img.wf_bmimg');"
                         "if(!i)return [];var b=i.getBoundingClientRect();"
                         "return [b.left+b.width/2,b.top+b.height/2,b.width];})()",
                         world)
            .toList();
    };
    ASSERT_TRUE(showTopic(2));
    EXPECT_TRUE(ribbon().isEmpty());
    doc->bookmarks()->insertNewBookmarkAtPage(2);
    ASSERT_EQ(doc->bookmarks()->bookmarkedPages(), (QList<qint64>{2}));
    EXPECT_TRUE(wftest::waitUntil([&] { return ribbon().size() == 3; }, 10000));
    // Another topic has none; back on this one, its ribbon is there again.
    ASSERT_TRUE(showTopic(3));
    EXPECT_TRUE(wftest::waitUntil([&] { return shownFile(view) != QString() && ribbon().isEmpty(); }, 10000));
    ASSERT_TRUE(showTopic(2));
    ASSERT_TRUE(wftest::waitUntil([&] { return ribbon().size() == 3; }, 10000));

    // The reader's click on it (made again when a busy page did not take it).
    // A click taken late, after its wait ran out, takes the ribbon away before
    // the next attempt: that is the bookmark coming off, not a fault.
    bool off = false;
    for (int attempt = 0; attempt < 5 && !off; ++attempt) {
        QVariantList at;
        wftest::waitUntil(
            [&] {
                if (doc->bookmarks()->bookmarkedPages().isEmpty())
                    return true;
                at = ribbon();
                return at.size() == 3;
            },
            10000);
        if (doc->bookmarks()->bookmarkedPages().isEmpty()) {
            off = true;
            break;
        }
        ASSERT_EQ(at.size(), 3);
        ASSERT_GT(at[2].toDouble(), 0.0);
        QTest::mouseClick(view->focusProxy(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(int(at[0].toDouble()), int(at[1].toDouble())));
        off = wftest::waitUntil([&] { return doc->bookmarks()->bookmarkedPages().isEmpty(); }, 3000);
    }
    ASSERT_TRUE(off);
    EXPECT_TRUE(wftest::waitUntil([&] { return ribbon().isEmpty(); }, 10000));
    EXPECT_EQ(view->currentPageIndex(), 2u);
    EXPECT_TRUE(app->alerts().isEmpty()) << app->alertTexts();
}

// A CHM book shown topic by topic is searched as any other: each hit shows
// the text around its words, and a click or Return on it loads its topic
// with the words marked, the page taking the keys.
TEST_F(CHMReading, SearchHitsTopicByTopicShowTheirTextAndLeadToTheirTopic)
{
    WrenfieldDocSearch::setTypingDelayScaleForTesting(0.01);
    const auto restore = qScopeGuard([] { WrenfieldDocSearch::setTypingDelayScaleForTesting(1.0); });
    WrenfieldDoc* doc = open(book("org.chm"));
    ASSERT_TRUE(doc && doc->chmDoc());
    doc->window()->resize(1000, 700);
    CWebView* view = webViewOf(doc);
    ASSERT_TRUE(view);
    ASSERT_TRUE(wftest::waitUntil([&] { return doc->pageCount() == 6; }, 20000));
    ASSERT_TRUE(wftest::waitUntil([&] { return doc->xmlBook()->indexingOver(); }, 30000));
    WrenfieldDocSearch* search = doc->search();
    search->searchForString(QStringLiteral("orgword"), kSearchTypeSearch);
    ASSERT_TRUE(wftest::waitUntil(
        [&] { return search->searchSource() && search->searchSource()->rootChildrenCount() == 5; }, 30000));
    ASSERT_TRUE(wftest::waitUntil([&] { return !doc->realDoc()->isFinding(); }, 10000));
    search->setSearchSortKey(WrenfieldDocSearch::kSortByPage);
    auto* list = qobject_cast<QTreeView*>(doc->docViewController()->searchView());
    ASSERT_TRUE(list && list->model());
    const QModelIndex top = list->model()->index(0, 0);
    ASSERT_EQ(list->model()->rowCount(top), 5);
    // Each row is tall enough for its text, which is its topic's words (the
    // topic's heading is a line of its own, not run into them).
    for (int r = 0; r < 5; ++r) {
        const QModelIndex hit = list->model()->index(r, 0, top);
        EXPECT_TRUE(hit.data().toString().endsWith(QStringLiteral("Topic %1").arg(r + 1)))
            << hit.data().toString().toStdString();
        EXPECT_EQ(hit.data(Qt::ToolTipRole).toString(), QStringLiteral("orgword%1").arg(r + 1));
        EXPECT_EQ(list->sizeHintForIndex(hit).height(), int(WrenfieldDocSearch::kResultRowHeight));
    }
    const auto markShown = [&] {
        return runScript(view,
                         "(function(){var m=document.querySelector('span.wf_search_current');"
                         "return m ? m.textContent : '';})()",
                         QWebEngineScript::MainWorld)
                   .toString()
               == QStringLiteral("orgword");
    };
    const auto pageHasKeys = [&] { return view->focusProxy() && view->focusProxy()->hasFocus(); };
    const auto shows = [&](int topic) {
        return wftest::waitUntil(
            [&] {
                return shownFile(view) == QStringLiteral("/t%1.htm").arg(topic)
                       && view->currentPageIndex() == quint64(topic) && markShown();
            },
            10000);
    };
    // A click on a hit, and another.
    for (int r : {2, 4, 0}) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                          list->visualRect(list->model()->index(r, 0, top)).center());
        EXPECT_TRUE(shows(r + 1)) << "row " << r << ": " << shownFile(view).toStdString() << " page "
                                  << view->currentPageIndex() << " mark " << markShown() << " selected "
                                  << list->currentIndex().row();
        EXPECT_TRUE(wftest::waitUntil(pageHasKeys, 5000));
    }
    // The arrow keys step through the hits, the keys staying in the list;
    // Return on one leads there again, from wherever the reader went.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_TRUE(shows(2)) << shownFile(view).toStdString() << " page " << view->currentPageIndex() << " mark "
                          << markShown() << " selected " << list->currentIndex().row();
    EXPECT_TRUE(list->hasFocus());
    view->goToPageByIndex(5);
    ASSERT_TRUE(wftest::waitUntil([&] { return shownFile(view) == QStringLiteral("/t5.htm"); }, 10000));
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_TRUE(shows(2)) << shownFile(view).toStdString();
    EXPECT_TRUE(wftest::waitUntil(pageHasKeys, 5000));
    EXPECT_TRUE(app->alerts().isEmpty());
}

// A hit chosen while the topic before it is still loading: that topic's
// load ends only after the hit was asked for (a busy machine reports it
// late), and the hit still shows marked in its own topic when that comes.
TEST_F(CHMReading, AHitChosenWhileTheTopicBeforeStillLoadsShowsMarkedInItsOwnTopic)
{
    WrenfieldDocSearch::setTypingDelayScaleForTesting(0.01);
    const auto restore = qScopeGuard([] { WrenfieldDocSearch::setTypingDelayScaleForTesting(1.0); });
    WrenfieldDoc* doc = open(book("org.chm"));
    ASSERT_TRUE(doc && doc->chmDoc());
    CWebView* view = webViewOf(doc);
    ASSERT_TRUE(view);
    ASSERT_TRUE(wftest::waitUntil([&] { return doc->pageCount() == 6; }, 20000));
    ASSERT_TRUE(wftest::waitUntil([&] { return doc->xmlBook()->indexingOver(); }, 30000));
    WrenfieldDocSearch* search = doc->search();
    search->searchForString(QStringLiteral("orgword2"), kSearchTypeSearch);
    ASSERT_TRUE(wftest::waitUntil(
        [&] { return search->searchSource() && search->searchSource()->rootChildrenCount() == 1; }, 30000));
    const std::shared_ptr<wf::CDestination> hit =
        search->searchSource()->getRootOutline()->childAtIndex(0)->destination();
    ASSERT_TRUE(hit);
    const quint32 world = QWebEngineScript::ApplicationWorld;
    const auto markIn = [&](const QString& file) {
        return shownFile(view) == file
               && runScript(view,
                            "(function(){var m=document.querySelector('span.wf_search_current');"
                            "return m ? m.textContent : '';})()",
                            world)
                          .toString()
                      == QStringLiteral("orgword2");
    };
    // The search over (its first hit shown), the reader reads topic 5.
    ASSERT_TRUE(wftest::waitUntil([&] { return !doc->realDoc()->isFinding() && markIn("/t2.htm"); }, 30000));
    view->goToPageByIndex(5);
    ASSERT_TRUE(wftest::waitUntil(
        [&] {
            return shownFile(view) == QStringLiteral("/t5.htm")
                && runScript(view, "!!(window.WF && WF.__pageStarted && typeof window.chmbook_init === 'function')",
                             world)
                       .toBool();
        },
        30000));

    // The hit is asked for; its topic is held back on its way.
    wftest::HeldRequests* held = wftest::HeldRequests::install(
        view, [](const QUrl& url) { return url.path() == QLatin1String("/t2.htm"); });
    ASSERT_TRUE(held);
    const auto uninstall = qScopeGuard([held] { held->uninstall(); });
    view->goToDestination(*hit);
    ASSERT_TRUE(wftest::waitUntil([&] { return held->held() == 1; }, 30000));
    // Only now does the view hear that topic 5 has loaded.
    runScript(view, "WF.__pageStarted = false; true", world);
    Q_EMIT view->bookPage()->loadFinished(true);
    ASSERT_TRUE(wftest::waitUntil([&] { return runScript(view, "!!WF.__pageStarted", world).toBool(); }, 30000));
    EXPECT_EQ(shownFile(view), QStringLiteral("/t5.htm"));

    held->letGo();
    EXPECT_TRUE(wftest::waitUntil([&] { return markIn("/t2.htm") && view->currentPageIndex() == 2u; }, 30000))
        << shownFile(view).toStdString() << " page " << view->currentPageIndex();
    EXPECT_TRUE(app->alerts().isEmpty());
}

// A book read merged (and indexed so), then shown topic by topic, is
// searched by its topics: the hits are the topics that hold the word, each
// with the text around it, and a click shows its topic with the word marked.
TEST_F(CHMReading, ASearchTopicByTopicAfterTheMergedLayoutListsTheTopicsThatHoldTheWord)
{
    WrenfieldDocSearch::setTypingDelayScaleForTesting(0.01);
    const auto restore = qScopeGuard([] { WrenfieldDocSearch::setTypingDelayScaleForTesting(1.0); });
    WrenfieldDoc* doc = open(book("topics.chm"));
    ASSERT_TRUE(doc && doc->chmDoc());
    doc->window()->resize(1000, 700);
    ASSERT_TRUE(wftest::waitUntil(
        [&] { return !doc->xmlBook()->isInXMLOrgMode() && doc->pageCount() > 24 && doc->xmlBook()->indexingOver(); },
        60000))
        << doc->pageCount();
    auto* controller = dynamic_cast<DocContentsViewController*>(doc->docViewController());
    ASSERT_TRUE(controller);
    controller->toggleCHMTraditionalLayout();
    ASSERT_TRUE(acceptLayoutSheet(doc));
    ASSERT_TRUE(wftest::waitUntil(
        [&] { return doc->xmlBook() && doc->xmlBook()->isInXMLOrgMode() && doc->pageCount() == 24; }, 30000));
    CWebView* view = webViewOf(doc);
    ASSERT_TRUE(view);

    WrenfieldDocSearch* search = doc->search();
    search->searchForString(QStringLiteral("warranty"), kSearchTypeSearch);
    ASSERT_TRUE(wftest::waitUntil(
        [&] {
            return search->searchSource() && search->searchSource()->rootChildrenCount() > 0
                   && !doc->realDoc()->isFinding() && search->searchAction() && !search->inSearch();
        },
        60000));
    search->setSearchSortKey(WrenfieldDocSearch::kSortByPage);
    auto* list = qobject_cast<QTreeView*>(doc->docViewController()->searchView());
    ASSERT_TRUE(list && list->model());
    const QModelIndex top = list->model()->index(0, 0);
    const QList<qint64> holding{4, 9, 17, 23};
    ASSERT_EQ(list->model()->rowCount(top), holding.size());
    for (int r = 0; r < holding.size(); ++r) {
        EXPECT_EQ(search->searchSource()->getRootOutline()->childAtIndex(r)->pageIndex(), holding.at(r));
        const QString context = list->model()->index(r, 0, top).data(Qt::ToolTipRole).toString();
        EXPECT_TRUE(context.contains(QStringLiteral("no warranty for the program in section %1").arg(holding.at(r))))
            << context.toStdString();
    }
    // A click on one shows its topic, the word marked.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualRect(list->model()->index(2, 0, top)).center());
    EXPECT_TRUE(wftest::waitUntil(
        [&] {
            return shownFile(view) == QStringLiteral("/s17.htm") && view->currentPageIndex() == 17u
                   && runScript(view,
                                "(function(){var m=document.querySelector('span.wf_search_current');"
                                "return m ? m.textContent : '';})()",
                                QWebEngineScript::MainWorld)
                              .toString()
                          .compare(QStringLiteral("warranty"), Qt::CaseInsensitive)
                          == 0;
        },
        10000))
        << shownFile(view).toStdString() << " page " << view->currentPageIndex();
    EXPECT_TRUE(app->alerts().isEmpty()) << app->alertTexts();
}

// Back from topic by topic, a book is shown in the page layout it was read
// in as one book, and its page thumbnails are there.
TEST_F(CHMReading, BackFromTopicByTopicTheBookKeepsItsLayoutAndItsThumbnails)
{
    WrenfieldDoc* doc = open(book("merged.chm"));
    ASSERT_TRUE(doc && doc->chmDoc());
    doc->window()->resize(1000, 700);
    const auto merged = [&] {
        return wftest::waitUntil(
            [&] { return doc->xmlBook() && !doc->xmlBook()->isInXMLOrgMode() && doc->pageCount() > 1; }, 60000);
    };
    ASSERT_TRUE(merged());
    auto* controller = dynamic_cast<DocContentsViewController*>(doc->docViewController());
    ASSERT_TRUE(controller);
    QAction twoPages;
    twoPages.setData(102);
    controller->layoutBookPage(&twoPages);
    ASSERT_EQ(webViewOf(doc)->displayMode(), qint64(kDisplayTwoUp));
    // The thumbnails are looked at, and stay so through both switches.
    ASSERT_TRUE(wftest::waitUntil([&] { return controller->isSideGroupShown(4); }, 30000));
    controller->selectTabViewGroupItem(4);
    const auto rowsShown = [&] {
        const QAbstractItemModel* rows = controller->thumbView()->tableView()->model();
        return rows ? qint64(rows->rowCount()) : qint64(-1);
    };

    controller->toggleCHMTraditionalLayout();
    ASSERT_TRUE(acceptLayoutSheet(doc));
    ASSERT_TRUE(wftest::waitUntil([&] { return doc->xmlBook() && doc->xmlBook()->isInXMLOrgMode(); }, 30000));
    ASSERT_TRUE(wftest::waitUntil([&] { return doc->pageCount() == 19; }, 30000));
    // A picture for each topic.
    EXPECT_TRUE(wftest::waitUntil([&] { return rowsShown() == 19; }, 30000)) << rowsShown();

    // Back by the toolbar's layout button, which chooses no layout.
    QObject button;
    controller->layoutBookPage(&button);
    ASSERT_TRUE(acceptLayoutSheet(doc));
    ASSERT_TRUE(merged());
    CWebView* view = webViewOf(doc);
    EXPECT_EQ(view->displayMode(), qint64(kDisplayTwoUp));
    EXPECT_EQ(doc->getPreferenceWithKey(wf::BookPreference::DisplayMode).toLongLong(), qint64(kDisplayTwoUp));
    // The merged pages are pictured in the sidebar.
    ASSERT_TRUE(wftest::waitUntil([&] { return controller->isSideGroupShown(4); }, 30000));
    controller->selectTabViewGroupItem(4);
    std::shared_ptr<wf::PageThumbnailStore> store = controller->thumbnailStore();
    ASSERT_TRUE(store);
    EXPECT_TRUE(wftest::waitUntil([&] { return store->source()->pageCount() == qint64(doc->pageCount()); }, 30000))
        << store->source()->pageCount() << " of " << doc->pageCount();
    EXPECT_EQ(controller->thumbView()->store(), store.get());
    EXPECT_TRUE(wftest::waitUntil([&] { return rowsShown() == qint64(doc->pageCount()); }, 30000)) << rowsShown();
    const int side = controller->thumbView()->thumbnailSide();
    store->setWantedFor(this, {1}, side);
    EXPECT_TRUE(wftest::waitUntil([&] { return !store->thumbnail(1, side).isNull(); }, 30000));
    store->setWantedFor(this, {}, 0);
    EXPECT_TRUE(app->alerts().isEmpty()) << app->alertTexts();
}

// The reader's marks of a topic (a highlight, a bookmark's ribbon) show in
// its thumbnail and on its exported pages, as an EPUB's do; another topic
// shows none.
TEST_F(CHMReading, ATopicsMarksShowInItsThumbnailAndOnItsExportedPages)
{
    app->services()->loadBookmarkLists();  // what the launch does once the library is open
    WrenfieldDoc* doc = open(book("org.chm"));
    ASSERT_TRUE(doc && doc->chmDoc());
    ASSERT_TRUE(wftest::waitUntil([&] { return doc->pageCount() == 6; }, 20000));
    CWebView* view = webViewOf(doc);
    ASSERT_TRUE(view);
    const quint32 world = QWebEngineScript::ApplicationWorld;
    view->goToPageByIndex(2);
    ASSERT_TRUE(wftest::waitUntil(
        [&] {
            return view->currentPageIndex() == 2u && shownFile(view) == QStringLiteral("/t2.htm")
                   && runScript(view, "!!(window.WF && WF.marks && typeof window.chmbook_init === 'function')", world)
                          .toBool();
        },
        20000));
    runScript(view,
              "(function(){var t=document.createTreeWalker(document.body,NodeFilter.SHOW_TEXT,null);"
              "for(var n=t.nextNode();n;n=t.nextNode()){var k=n.data.indexOf('orgword2');if(k<0)continue;"
              "var r=document.createRange();r.setStart(n,k);r.setEnd(n,k+8);"
              "var s=getSelection();s.removeAllRanges();s.addRange(r);return;}})()",
              world);
    ASSERT_TRUE(wftest::waitUntil([&] { return view->hasTextSelection(); }, 5000));
    ASSERT_TRUE(wftest::markSelection(view, 106, QColor(0, 0, 255))) << view->lastRefusal().toStdString();
    doc->bookmarks()->insertNewBookmarkAtPage(2);
    ASSERT_EQ(doc->bookmarks()->bookmarkedPages(), (QList<qint64>{2}));

    // How much of a picture is the highlight's blue, and the ribbon's red.
    const auto countOf = [](const QImage& picture, bool blue) {
        const QImage image = picture.convertToFormat(QImage::Format_RGB32);
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = QColor::fromRgb(image.pixel(x, y));
                const int own = blue ? c.blue() : c.red();
                const int others = blue ? std::max(c.red(), c.green()) : std::max(c.green(), c.blue());
                n += own > 150 && own > others + 80 ? 1 : 0;
            }
        return n;
    };

    auto* controller = dynamic_cast<DocContentsViewController*>(doc->docViewController());
    ASSERT_TRUE(controller && controller->isSideGroupShown(4));
    controller->selectTabViewGroupItem(4);
    std::shared_ptr<wf::PageThumbnailStore> store = controller->thumbnailStore();
    ASSERT_TRUE(store);
    const int side = 600;
    store->setWantedFor(this, {1, 2}, side);
    ASSERT_TRUE(wftest::waitUntil(
        [&] { return !store->thumbnail(1, side).isNull() && !store->thumbnail(2, side).isNull(); }, 30000));
    EXPECT_FALSE(store->stampOf(2).isEmpty());
    EXPECT_GT(countOf(store->thumbnail(2, side), true), 0) << "the highlight";
    EXPECT_GT(countOf(store->thumbnail(2, side), false), 0) << "the ribbon";
    EXPECT_EQ(countOf(store->thumbnail(1, side), true) + countOf(store->thumbnail(1, side), false), 0);
    store->setWantedFor(this, {}, 0);

    // Exported: the page that holds the topic's words shows its marks.
    const QString exported = app->root() + "/marked-topics.pdf";
    WrenfieldDoc::setSavePanelRunner([&](const QString&, QWidget*, WrenfieldDoc::ExportRange*) { return exported; });
    const auto restorePanel = qScopeGuard([] { WrenfieldDoc::setSavePanelRunner({}); });
    doc->saveDocumentToPDF(nullptr);
    ASSERT_TRUE(wftest::waitUntil([&] { return !doc->inWritingPDF() && QFile::exists(exported); }, 60000));
    std::unique_ptr<Poppler::Document> pdf = Poppler::Document::load(exported);
    ASSERT_TRUE(pdf);
    const auto pageWith = [&](const QString& word) {
        for (int k = 0; k < pdf->numPages(); ++k)
            if (pdf->page(k)->text(QRectF()).contains(word))
                return pdf->page(k)->renderToImage(72, 72);
        return QImage();
    };
    const QImage marked = pageWith(QStringLiteral("orgword2"));
    const QImage plain = pageWith(QStringLiteral("orgword1"));
    ASSERT_FALSE(marked.isNull());
    ASSERT_FALSE(plain.isNull());
    EXPECT_GT(countOf(marked, true), 0) << "the highlight";
    EXPECT_GT(countOf(marked, false), 0) << "the ribbon";
    EXPECT_EQ(countOf(plain, true) + countOf(plain, false), 0);
    EXPECT_TRUE(app->alerts().isEmpty()) << app->alertTexts();
}
