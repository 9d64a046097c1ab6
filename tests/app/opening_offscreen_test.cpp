// A book handed to the application opens as a tab whose document has read
// it: its page, outline and cover, and its row in the library. A book that
// cannot be read opens nothing and says why in an alert.
#include "app/AppDelegate.h"
#include "app/CDocumentController.h"
#include "app/CStorage.h"
#include "RealAppServices.h"
#include "app/ShelfHistory.h"
#include "app/WrenfieldDoc.h"
#include "formats/COutline.h"
#include "formats/epub/EPUBDocument.h"
#include "library/Database.h"
#include "platform/Alerts.h"
#include "reader/CBookWindow.h"
#include "support/TestEpubs.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <gtest/gtest.h>

namespace {

class OpeningInATab : public ::testing::Test {
protected:
    void SetUp() override
    {
        xdg = std::make_unique<wftest::ScopedXdg>();
        resetTabHistoryForTesting();
        services = new RealAppServices;
        delegate = std::make_unique<AppDelegate>(std::unique_ptr<AppServices>(services));
        delegate->applicationWillFinishLaunching();
        CStorage::createSharedStorage();
        books = xdg->root() + "/books";
        QDir().mkpath(books);
        wf::Alerts::setHandler([this](const wf::AlertRequest& r) {
            alerts.append(r);
            return wf::Alerts::FirstButton;
        });
    }
    void TearDown() override
    {
        wf::Alerts::setHandler({});
        if (auto* c = CDocumentController::sharedDocumentController())
            c->closeAllDocuments();
        CDocumentController::destroyShared();
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        EXPECT_TRUE(CStorage::sharedStorage()->waitForPendingWrites(5000));
        delegate.reset();
        Database::resetSharedForTesting();
        resetTabHistoryForTesting();
        xdg.reset();
    }

    std::unique_ptr<wftest::ScopedXdg> xdg;
    RealAppServices* services = nullptr;
    std::unique_ptr<AppDelegate> delegate;
    QString books;
    QList<wf::AlertRequest> alerts;
};

} // namespace

TEST_F(OpeningInATab, AnEpubOpensAsATabThatHasReadTheBook)
{
    const QString path = books + "/Summer Tales.epub";
    ASSERT_TRUE(wftest::writeEpubBook(path));
    services->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path));
    EXPECT_TRUE(alerts.isEmpty());

    auto* c = CDocumentController::sharedDocumentController();
    ASSERT_EQ(c->documentCount(), 1);
    auto* doc = qobject_cast<WrenfieldDoc*>(c->documents().first());
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->titleName(), "Summer Tales");
    ASSERT_NE(qobject_cast<CBookWindow*>(doc->window()), nullptr);

    wf::EPUBDocument* epub = doc->epubDoc();
    ASSERT_NE(epub, nullptr);
    EXPECT_TRUE(epub->bookContent().contains("Text of chapter 3"));
    EXPECT_EQ(epub->getHomePagePath(), "epubbook.xhtml#wf_bookcover");
    EXPECT_TRUE(epub->bookContent().contains("data-src=\"_wf_res_epub_cover.png\""));
    EXPECT_TRUE(epub->getDataFromInternalFile("_wf_res_epub_cover.png").value_or(QByteArray()).startsWith("\x89PNG"));
    ASSERT_NE(doc->tocSource(), nullptr);
    EXPECT_EQ(doc->tocSource()->rootChildrenCount(), 3);

    Database* db = Database::sharedDatabase();
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->getBookIdFromUrl(Database::storedURLString(QUrl::fromLocalFile(path))), doc->bookId());
    EXPECT_FALSE(doc->fingerPrint().isEmpty());
}

TEST_F(OpeningInATab, BooksThatCannotBeReadSayWhyInAnAlert)
{
    const QString drm = books + "/locked.epub";
    ASSERT_TRUE(wftest::writeFile(drm, "PK\x03\x04 not an archive after all"));
    services->openDocumentWithContentsOfURL(QUrl::fromLocalFile(drm));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first().informativeText,
              "Perhaps this book is protected by DRM, not supported by Wrenfield.");
    EXPECT_TRUE(alerts.first().message.contains("locked.epub"));

    // A book whose reader has not come yet: the alert tells that it could
    // not be opened.
    const QString chm = books + "/help.chm";
    ASSERT_TRUE(wftest::writeFile(chm, "ITSF"));
    services->openDocumentWithContentsOfURL(QUrl::fromLocalFile(chm));
    ASSERT_EQ(alerts.size(), 2);
    EXPECT_TRUE(alerts.last().message.contains("help.chm"));

    EXPECT_EQ(CDocumentController::sharedDocumentController()->documentCount(), 0);
    EXPECT_TRUE(CBookWindow::orderedWindows().isEmpty());
}
