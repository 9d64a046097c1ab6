// A MOBI book in a real web view: its page loads through the content scheme
// from the MOBI document, its pictures arrive by their record names, its
// anchors are where the links lead, and the page's divisions close as the
// web engine reads them.
#include "support/FakeBookDocument.h"
#include "support/TestSupport.h"
#include "support/WebScripts.h"

#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include "formats/OPEBProtocol.h"
#include "formats/mobi/MOBIDocument.h"
#include "formats/mobi/MobiBookHTML.h"
#include "mobi_fixtures.h"

using namespace wf;

namespace {

using wftest::runScript;

struct FakeDoc : wftest::FakeBookDocument {
    FakeDoc()
    {
        fingerprint = QStringLiteral("ffeeddccbbaa99887766554433221100");
        id = 3;
    }
};

} // namespace

TEST(MOBIDocumentView, BookPageAndPicturesLoadThroughTheScheme)
{
    wftest::ScopedXdg xdg;
    FakeDoc doc;
    const auto book = MOBIDocument::openBook(&doc, QUrl::fromLocalFile(mobitest::fixture("linked_palmdoc.mobi")),
                                             nullptr);
    ASSERT_TRUE(book);
    ASSERT_TRUE(book->readFileContent(QString()));

    auto holder = MyDocDelegate::holderForDoc(book, book->usedEncodingName());
    QWebEngineProfile* profile = OPEBProtocol::newProfile(holder);
    {
        QWebEngineView view;
        auto* page = new QWebEnginePage(profile, &view);
        view.setPage(page);
        view.resize(500, 400);
        view.show();
        bool finished = false, ok = false;
        QObject::connect(page, &QWebEnginePage::loadFinished, [&](bool success) {
            finished = true;
            ok = success;
        });
        view.load(QUrl(QStringLiteral("opeb://%1/mobibook.html").arg(doc.fingerPrint())));
        ASSERT_TRUE(wftest::waitUntil([&] { return finished; }, 20000));
        ASSERT_TRUE(ok);
        const QString picture = QStringLiteral("document.querySelector('img[src=\"img/00002\"]')");
        ASSERT_TRUE(wftest::waitUntil(
            [&] { return runScript(page, picture + QStringLiteral(".complete")).toBool(); }, 10000));

        // The picture of the text is image record 2 (3 x 1 pixels); the
        // cover waits behind the loading placeholder for the page scripts.
        EXPECT_EQ(runScript(page, picture + QStringLiteral(".naturalWidth")).toInt(), 3);
        EXPECT_EQ(runScript(page, "document.getElementById('bookcoverimg').getAttribute('data-src')").toString(),
                  QStringLiteral("img/00003"));
        // Every section is inside the body block, after the cover block.
        EXPECT_EQ(runScript(page, "document.body.id").toString(), QStringLiteral("mobibody"));
        EXPECT_EQ(runScript(page, "document.body.firstElementChild.id").toString(), QStringLiteral("wf_bookcover"));
        EXPECT_EQ(runScript(page, "document.getElementById('bookbody_org').parentElement.id").toString(),
                  QStringLiteral("mobibody"));
        EXPECT_EQ(runScript(page, "document.querySelectorAll('#bookbody_org h2').length").toInt(), 2);
        // The contents link of chapter two leads to an anchor just before it.
        const QString target = mobiAnchorName(mobitest::targetPosition(QStringLiteral("linked_palmdoc"), "CH2"));
        EXPECT_EQ(runScript(page, QStringLiteral("document.getElementsByName('%1')[0].parentElement.id").arg(target))
                      .toString(),
                  QStringLiteral("bookbody_org"));
        EXPECT_EQ(runScript(page, QStringLiteral("document.querySelectorAll('a[href=\"#%1\"]').length").arg(target))
                      .toInt(),
                  1);
        EXPECT_EQ(runScript(page, "document.title").toString(), QStringLiteral("Linked"));
    }
    delete profile;
}
