// A chapter nested thousands of elements deep (a few kilobytes of markup)
// must not keep the whole book from loading: it is shown flattened below a
// sane depth, with a word to the reader where that happens, and every other
// chapter reads as usual.
#include "formats/XMLBook.h"
#include "reader/CWebView.h"
#include "support/TestSupport.h"
#include "support/WebBookFixture.h"
#include "support/WebScripts.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class DeepBook : public wftest::TestWebBook {
public:
    DeepBook() : TestWebBook(7, QStringLiteral("Deep")) {}
};

bool makeDeepBook(const QString& path, int depth)
{
    QProcess p;
    p.start(QStringLiteral("python3"), {QStringLiteral(WF_SOURCE_DIR "/tests/fixtures/make_epubs.py"),
                                        QStringLiteral("--deep"), path, QString::number(depth)});
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

TEST(DeepChapter, LoadsFlattenedWithAWordAndTheOtherChaptersRead)
{
    wftest::ScopedXdg xdg;
    wf::XMLBook::setSearchWorkerFactory(nullptr);
    QTemporaryDir dir;
    const QString path = dir.filePath("deep.epub");
    ASSERT_TRUE(makeDeepBook(path, 5000));

    wftest::WebReading<DeepBook> r;
    r.doc = std::make_unique<DeepBook>();
    ASSERT_TRUE(r.doc->open(path));
    r.show();
    ASSERT_TRUE(wftest::waitUntil([&] { return r.session->count(QStringLiteral("processover")) == 1; }, 60000))
        << "the book never finished loading";

    const QString text = wftest::mainWorld(r.view, QStringLiteral("document.body.textContent")).toString();
    for (const char* words : {"Text of chapter 1.", "The deepest words.", "Text of chapter 3.", "levels deep, too deep"})
        EXPECT_TRUE(text.contains(QLatin1String(words))) << words;
    const int depth = wftest::mainWorld(r.view, QStringLiteral(
                                                    "(function(){var d=0,n=document.querySelector('[id$=deepest]');"
                                                    "while(n){d++;n=n.parentNode;}return d;})()"))
                          .toInt();
    EXPECT_GT(depth, 100);  // the structure above stays, and the paragraph
    EXPECT_LE(depth, 600);
    // Nothing in the laid-out page nests as deep as the chapter did.
    const int deepest = wftest::mainWorld(r.view, QStringLiteral(
                                                      "(function(){var m=0,w=document.createTreeWalker(document,"
                                                      "NodeFilter.SHOW_ELEMENT);while(w.nextNode()){var d=0,n=w.currentNode;"
                                                      "while(n){d++;n=n.parentNode;}if(d>m)m=d;}return m;})()"))
                            .toInt();
    EXPECT_GT(deepest, 100);
    EXPECT_LE(deepest, 600);
}
