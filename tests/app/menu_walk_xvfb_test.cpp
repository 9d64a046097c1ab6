// Every item of the menu bar that a library tab, a web-book tab or a PDF tab
// shows enabled has someone behind it that answers for it: the walk opens
// each menu as the user would (so the filled menus are filled and every
// item validated) and asks the item's handler again. A dead item cannot
// come back unnoticed.
#include "app/CDocumentController.h"
#include "app/IRealView.h"
#include "app/MainMenu.h"
#include "app/WrenfieldDoc.h"
#include "platform/ActionRouter.h"
#include "reader/CBookWindow.h"
#include "shelf/ShelfDoc.h"
#include "support/LaunchedApp.h"
#include "support/TestEpubs.h"
#include "support/TestPdfs.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

namespace {

struct Walk {
    // "Menu > Item" of every item shown, with "[off]" when disabled and
    // "[on]" when ticked.
    QStringList shown;
    // Enabled items that nobody answers for.
    QStringList dead;
};

QString plain(QString text)
{
    return text.remove(QLatin1Char('&'));
}

void walkMenu(QMenu* menu, const QString& path, Walk& out)
{
    emit menu->aboutToShow();
    for (QAction* item : menu->actions()) {
        if (item->isSeparator() || !item->isVisible())
            continue;
        const QString where = path + " > " + plain(item->text());
        out.shown.append(where + (item->isEnabled() ? "" : " [off]") + (item->isChecked() ? " [on]" : ""));
        if (!item->isEnabled())
            continue;
        if (QMenu* sub = item->menu()) {
            walkMenu(sub, where, out);
            continue;
        }
        const QByteArray action = wf::ActionRouter::actionOf(item);
        if (action.isEmpty()) {
            out.dead.append(where + " (no command)");
            continue;
        }
        wf::IActionResponder* target = wf::ActionRouter::shared().targetForAction(action);
        if (!target)
            out.dead.append(where + " (nobody takes " + action + ")");
        else if (target->validateAction(action, item) != 1)
            out.dead.append(where + " (" + action + " not answered)");
    }
    emit menu->aboutToHide();
}

Walk walkBar(QWidget* window)
{
    Walk out;
    auto* main = qobject_cast<QMainWindow*>(window);
    if (!main || !main->menuBar())
        return out;
    for (QAction* top : main->menuBar()->actions())
        if (QMenu* menu = top->menu())
            walkMenu(menu, plain(menu->title()), out);
    return out;
}

bool anyStartsWith(const QStringList& items, const QString& prefix)
{
    for (const QString& s : items)
        if (s.startsWith(prefix))
            return true;
    return false;
}

class MenuWalk : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.emplace();
        app->recordAlerts();
        books = app->folder("books");
    }
    void TearDown() override { app.reset(); }

    CTabDoc* front(CTabDoc* doc)
    {
        doc->showWindows();
        return app->delegate()->currentDocument();
    }

    std::optional<wftest::LaunchedApp> app;
    QString books;
};

} // namespace

TEST_F(MenuWalk, EveryEnabledItemOfALibraryAWebBookAndAPDFTabIsAnswered)
{
    auto* c = CDocumentController::sharedDocumentController();
    ASSERT_NE(c, nullptr);
    const QString epub = books + "/Walk.epub";
    const QString pdf = books + "/Walk.pdf";
    ASSERT_TRUE(wftest::writeEpubBook(epub));
    ASSERT_TRUE(wftest::writeTestPdf(pdf, 3));

    CTabDoc* library = c->openDocumentWithContentsOfURL2(QUrl("channel://localhost/folder/4"));
    ASSERT_TRUE(qobject_cast<ShelfDoc*>(library));
    app->services()->openDocumentWithContentsOfURL(QUrl::fromLocalFile(epub));
    app->services()->openDocumentWithContentsOfURL(QUrl::fromLocalFile(pdf));
    auto* web = qobject_cast<WrenfieldDoc*>(c->documentForURL(QUrl::fromLocalFile(epub)));
    auto* book = qobject_cast<WrenfieldDoc*>(c->documentForURL(QUrl::fromLocalFile(pdf)));
    ASSERT_NE(web, nullptr) << app->alertTexts();
    ASSERT_NE(book, nullptr) << app->alertTexts();
    ASSERT_NE(book->pdfDoc(), nullptr);

    // The PDF book first: its ticks and titles must not stay for the library.
    ASSERT_EQ(front(book), book);
    const Walk pdfWalk = walkBar(book->window());
    EXPECT_TRUE(pdfWalk.dead.isEmpty()) << pdfWalk.dead.join('\n').toStdString();
    // Its view draws every kind of annotation.
    for (const char* tool : {"Line", "Rectangle", "Highlight", "Freehand"})
        EXPECT_TRUE(anyStartsWith(pdfWalk.shown, QString("View > Annotation Tools > ") + tool)) << tool;

    ASSERT_EQ(front(web), web);
    // Text can be marked once the book's pages are made.
    ASSERT_TRUE(wftest::waitUntil([&] { return web->realView() && web->realView()->canAnnotate(106); }, 20000));
    const Walk webWalk = walkBar(web->window());
    EXPECT_TRUE(webWalk.dead.isEmpty()) << webWalk.dead.join('\n').toStdString();
    // The web view marks text (highlight, notes, links) but draws no shapes:
    // only its own tools are offered.
    EXPECT_TRUE(anyStartsWith(webWalk.shown, "View > Annotation Tools > Highlight")) << webWalk.shown.join('\n').toStdString();
    for (const char* tool : {"Line", "Rectangle", "Freehand"})
        EXPECT_FALSE(anyStartsWith(webWalk.shown, QString("View > Annotation Tools > ") + tool)) << tool;
    // Lists with nothing behind them are not offered.
    EXPECT_FALSE(anyStartsWith(webWalk.shown, "View > Sidebar > Bookmarks"));
    for (const char* group : {"View > Sidebar > Contents", "View > Sidebar > Notes", "View > Sidebar > Page Thumbnails"})
        EXPECT_TRUE(anyStartsWith(webWalk.shown, group)) << group;

    ASSERT_EQ(front(library), library);
    const Walk libraryWalk = walkBar(library->window());
    EXPECT_TRUE(libraryWalk.dead.isEmpty()) << libraryWalk.dead.join('\n').toStdString();
    // Nothing of a book is offered as acting, nor ticked.
    EXPECT_TRUE(libraryWalk.shown.contains("Edit > Find in Book [off]")) << libraryWalk.shown.join('\n').toStdString();
    EXPECT_FALSE(anyStartsWith(libraryWalk.shown, "Go > Beginning of the Book"));
    for (const QString& item : libraryWalk.shown) {
        EXPECT_FALSE(item.endsWith("[on]") && item.startsWith("View >")) << item.toStdString();
        EXPECT_FALSE(item.contains("Undo Edit")) << item.toStdString();
    }
    // The notes of every book are one command away from every window.
    for (const Walk* walk : {&pdfWalk, &webWalk, &libraryWalk})
        EXPECT_TRUE(anyStartsWith(walk->shown, "Library > All Notes")) << walk->shown.join('\n').toStdString();
}

// A menu opened with the mouse or from the keyboard and closed with Escape
// leaves the keys where they were (the page turns with the arrows again),
// not with the menu bar.
TEST_F(MenuWalk, EscapeInAMenuOpenedWithTheMouseGivesTheKeysBack)
{
    auto w = std::make_unique<QMainWindow>();
    QMenuBar* bar = MainMenu::install(w.get());
    ASSERT_NE(bar, nullptr);
    auto* page = new QLineEdit;
    w->setCentralWidget(page);
    w->resize(600, 400);
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    page->setFocus();
    ASSERT_TRUE(wftest::waitUntil([&] { return QApplication::focusWidget() == page; }));

    QMenu* view = MainMenu::findMenu(w.get(), "view");
    ASSERT_NE(view, nullptr);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QTest::mousePress(bar, Qt::LeftButton, {}, bar->actionGeometry(view->menuAction()).center());
        ASSERT_TRUE(wftest::waitUntil([&] { return view->isVisible(); }));
        QTest::mouseRelease(bar, Qt::LeftButton, {}, bar->actionGeometry(view->menuAction()).center());
        QTest::keyClick(view, Qt::Key_Escape);
        ASSERT_TRUE(wftest::waitUntil([&] { return !view->isVisible(); }));
        EXPECT_TRUE(wftest::waitUntil([&] { return QApplication::focusWidget() == page; }))
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
        EXPECT_EQ(bar->activeAction(), nullptr);
    }
    QTest::keyClick(w.get(), Qt::Key_V, Qt::AltModifier);
    ASSERT_TRUE(wftest::waitUntil([&] { return view->isVisible(); }));
    QTest::keyClick(view, Qt::Key_Escape);
    ASSERT_TRUE(wftest::waitUntil([&] { return !view->isVisible(); }));
    EXPECT_TRUE(wftest::waitUntil([&] { return QApplication::focusWidget() == page; }));
}
