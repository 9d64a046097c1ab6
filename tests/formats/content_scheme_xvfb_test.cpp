// The content scheme in a real web view: a page with a style sheet and an
// image loads through "opeb" from a fake reader, in the holder's charset; a
// reload asks the reader again; local files and paths out of the book stay
// out of reach. One web view for all of it: each start costs seconds.
#include "support/TestSupport.h"
#include "support/WebScripts.h"

#include <QBuffer>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <gtest/gtest.h>
#include <mutex>

#include "formats/OPEBProtocol.h"
#include "formats/OpenEBookDoc.h"

using namespace wf;

namespace {

using wftest::runScript;

QByteArray pngBytes(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class FakeBook : public OpenEBookDoc {
public:
    std::optional<QByteArray> getDataFromInternalFile(const QString& path) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        asked.append(path);
        const auto it = files.constFind(path);
        if (it == files.constEnd())
            return std::nullopt;
        return it.value();
    }
    int timesAsked(const QString& path)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return int(asked.count(path));
    }
    QStringList askedPaths()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return asked;
    }

    QHash<QString, QByteArray> files;
    std::mutex mutex;
    QStringList asked;
};

bool loadAndWait(QWebEngineView& view, const QUrl& url, bool* ok)
{
    bool finished = false;
    auto connection = QObject::connect(view.page(), &QWebEnginePage::loadFinished, [&](bool success) {
        finished = true;
        *ok = success;
    });
    view.load(url);
    const bool arrived = wftest::waitUntil([&] { return finished; }, 20000);
    QObject::disconnect(connection);
    return arrived;
}

} // namespace

TEST(ContentSchemeView, PageStyleAndImageLoadThroughTheScheme)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString localImage = outside.filePath("local.png");
    ASSERT_TRUE(wftest::writeFile(localImage, pngBytes(5, 5)));

    // The page is KOI8-R text: it reads right only in the holder's charset.
    const QString title = QString::fromUtf8("Привет");
    QByteArray page = "<html><head><link rel=\"stylesheet\" href=\"OEBPS/style.css\"></head><body>"
                      "<p id=\"t\">";
    page += QByteArray("\xF0\xD2\xC9\xD7\xC5\xD4", 6);  // the title in KOI8-R
    page += "</p><img id=\"i\" src=\"OEBPS/img/pic.png\">"
            "<img id=\"local\" src=\"" + QUrl::fromLocalFile(localImage).toEncoded() + "\">"
            "<img id=\"up\" src=\"OEBPS/..%2F..%2Fsecret.png\">"
            "</body></html>";

    auto book = std::make_shared<FakeBook>();
    book->files = {
        {"/chmbook.html", page},
        {"/OEBPS/style.css", "#t { color: rgb(1, 2, 3); }"},
        {"/OEBPS/img/pic.png", pngBytes(3, 2)},
        {"/OEBPS/blob.xyz", QByteArray("\x01\x02raw\x00" "bytes", 11)},
    };
    auto holder = MyDocDelegate::holderForDoc(book, "KOI8-R");
    QWebEngineProfile* profile = OPEBProtocol::newProfile(holder);
    {
        QWebEngineView view;
        auto* webPage = new QWebEnginePage(profile, &view);
        view.setPage(webPage);
        view.resize(400, 300);
        view.show();

        bool ok = false;
        ASSERT_TRUE(loadAndWait(view, QUrl("opeb://0123abcd/chmbook.html"), &ok));
        ASSERT_TRUE(ok);
        ASSERT_TRUE(wftest::waitUntil(
            [&] { return runScript(webPage, "document.getElementById('i').complete").toBool(); }, 10000));

        EXPECT_EQ(runScript(webPage, "document.getElementById('t').textContent").toString(), title);
        EXPECT_EQ(runScript(webPage, "document.characterSet").toString().toUpper(), "KOI8-R");
        EXPECT_EQ(runScript(webPage, "getComputedStyle(document.getElementById('t')).color").toString(),
                  "rgb(1, 2, 3)");
        EXPECT_EQ(runScript(webPage, "document.getElementById('i').naturalWidth").toInt(), 3);
        EXPECT_EQ(runScript(webPage, "document.getElementById('i').naturalHeight").toInt(), 2);
        // A file of no known type still arrives, whole.
        runScript(webPage, "window.got = null; var x = new XMLHttpRequest(); x.open('GET', 'OEBPS/blob.xyz');"
                           "x.responseType = 'arraybuffer'; x.onload = () => { window.got = x.response.byteLength; };"
                           "x.onerror = () => { window.got = -1; }; x.send();");
        EXPECT_TRUE(wftest::waitUntil([&] { return !runScript(webPage, "window.got").isNull(); }, 10000));
        EXPECT_EQ(runScript(webPage, "window.got").toInt(), 11);
        // A book page reaches no local file, and nothing outside the book.
        EXPECT_EQ(runScript(webPage, "document.getElementById('local').naturalWidth").toInt(), 0);
        EXPECT_EQ(runScript(webPage, "document.getElementById('up').naturalWidth").toInt(), 0);
        for (const QString& asked : book->askedPaths())
            EXPECT_FALSE(asked.contains("..")) << asked.toStdString();

        // A reload asks the reader again for the page; one that bypasses the
        // cache asks for everything again (the page keeps its own memory of
        // style sheets and images otherwise).
        EXPECT_EQ(book->timesAsked("/chmbook.html"), 1);
        EXPECT_EQ(book->timesAsked("/OEBPS/style.css"), 1);
        auto reload = [&](QWebEnginePage::WebAction action) {
            bool finished = false;
            bool success = false;
            auto connection = QObject::connect(webPage, &QWebEnginePage::loadFinished, [&](bool s) {
                finished = true;
                success = s;
            });
            webPage->triggerAction(action);
            const bool arrived = wftest::waitUntil([&] { return finished; }, 20000);
            QObject::disconnect(connection);
            return arrived && success;
        };
        ASSERT_TRUE(reload(QWebEnginePage::Reload));
        EXPECT_EQ(book->timesAsked("/chmbook.html"), 2);
        ASSERT_TRUE(reload(QWebEnginePage::ReloadAndBypassCache));
        EXPECT_EQ(book->timesAsked("/chmbook.html"), 3);
        EXPECT_TRUE(wftest::waitUntil([&] { return book->timesAsked("/OEBPS/style.css") >= 2; }, 5000));
        EXPECT_TRUE(wftest::waitUntil([&] { return book->timesAsked("/OEBPS/img/pic.png") >= 2; }, 5000));

        // A file the reader does not have fails the load; so does a holder
        // whose reader is gone.
        ASSERT_TRUE(loadAndWait(view, QUrl("opeb://0123abcd/missing.html"), &ok));
        EXPECT_FALSE(ok);
        holder->removeDoc();
        ASSERT_TRUE(loadAndWait(view, QUrl("opeb://0123abcd/chmbook.html"), &ok));
        EXPECT_FALSE(ok);
        EXPECT_EQ(book->timesAsked("/chmbook.html"), 3);
    }
    delete profile;
}
