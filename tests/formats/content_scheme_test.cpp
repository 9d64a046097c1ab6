// The content scheme's serving function: inner paths, MIME types and
// charsets over a table of requests, missing files and readers, and paths
// that try to leave the book, encoded several ways.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QStringList>
#include <future>
#include <mutex>
#include <vector>

#include "formats/OPEBProtocol.h"
#include "formats/OpenEBookDoc.h"

using namespace wf;

namespace {

// QBuffer writes straight into the byte array, so the bytes are complete on return without closing
// it. The content matters: the table below serves them under a name without extension and still
// expects image/png.
QByteArray pngBytes()
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A reader that answers from a table of exact, case-sensitive paths. It notes every path it is
// asked for, found or not, so that a test can tell a request the reader could not answer from one
// that never reached it.
class FakeBook : public OpenEBookDoc {
public:
    // The lock is probed from a second thread, because a try_lock by the thread already holding it
    // proves nothing. std::launch::async is needed for that: a deferred task would run on this
    // very thread inside get(). Since get() waits, the probe is over before the lookup starts.
    std::optional<QByteArray> getDataFromInternalFile(const QString& path) override
    {
        // Another thread must not get the reader's lock while we read.
        lockHeld = !std::async(std::launch::async, [this] {
                        const bool got = readLock().try_lock();
                        // A probe that did get the lock must give it back, or later readers would
                        // find it taken.
                        if (got)
                            readLock().unlock();
                        return got;
                    }).get();
        std::lock_guard<std::mutex> lock(mutex);
        // Noted before the lookup, so that misses are recorded as well.
        asked.append(path);
        const auto it = files.constFind(path);
        if (it == files.constEnd())
            return std::nullopt;
        return it.value();
    }
    // Three states: no setting, true and false. The tests expect text/html for ".xhtml" with no
    // setting as well as with false.
    std::optional<bool> xhtmlCheckSetting() const override { return xhtml; }

    QHash<QString, QByteArray> files;
    std::optional<bool> xhtml;
    std::mutex mutex;
    QStringList asked;
    bool lockHeld = false;
};

} // namespace

TEST(ContentScheme, ServesInnerFilesWithTypeAndCharset)
{
    auto book = std::make_shared<FakeBook>();
    const QByteArray png = pngBytes();
    // The two style sheets differ only in the case of their names and in their content, so a path
    // folded to one case would bring the wrong data.
    book->files = {
        {"/chmbook.html", "<html>merged</html>"},
        {"/OEBPS/style.css", "p{}"},
        {"/OEBPS/Style.CSS", "q{}"},
        {"/s.css;v=2", "r{}"},
        {"/page.xhtml", "<html/>"},
        {"/img/cover.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
        {"/img/00001", png},
        {"/pic.png", png},
        {"/dir.v2/file", "plain words"},
        {"/a b.html", "spaced"},
        {QString::fromUtf8("/\xE4\xB8\xAD.html"), "han"},
        {"/topics/x.htm", "chm topic"},
        {"/a..b/c..html", "dots in names"},
    };
    auto holder = MyDocDelegate::holderForDoc(book, "GBK");

    // mime is what the type table gives for the path and may be empty; served is the type finally
    // sent. For "/pic.png" they are "" and "image/png".
    struct Case {
        QString url, path, mime, served;
        QByteArray contentType;
    };
    const std::vector<Case> cases = {
        {"opeb://0123abcd/chmbook.html", "/chmbook.html", "text/html", "text/html", "text/html; charset=GBK"},
        {"opeb://localhost/chmbook.html", "/chmbook.html", "text/html", "text/html", "text/html; charset=GBK"},
        {"opeb://7/OEBPS/style.css", "/OEBPS/style.css", "text/css", "text/css", "text/css; charset=GBK"},
        {"opeb://fp/OEBPS/Style.CSS", "/OEBPS/Style.CSS", "text/css", "text/css", "text/css; charset=GBK"},
        // A parameter string travels to the reader; the table then has no
        // type, and the name without it tells one.
        {"opeb://fp/s.css;v=2", "/s.css;v=2", "", "text/css", "text/css; charset=GBK"},
        {"opeb://fp/page.xhtml", "/page.xhtml", "text/html", "text/html", "text/html; charset=GBK"},
        {"opeb://fp/img/cover.svg", "/img/cover.svg", "image/svg+xml", "image/svg+xml",
         "image/svg+xml; charset=GBK"},
        // Images carry no type of the table and no charset.
        {"opeb://fp/img/00001", "/img/00001", "", "image/png", "image/png"},
        {"opeb://fp/pic.png", "/pic.png", "", "image/png", "image/png"},
        {"opeb://fp/dir.v2/file", "/dir.v2/file", "", "text/plain", "text/plain; charset=GBK"},
        {"opeb://fp/a%20b.html", "/a b.html", "text/html", "text/html", "text/html; charset=GBK"},
        {"opeb://fp/%E4%B8%AD.html", QString::fromUtf8("/\xE4\xB8\xAD.html"), "text/html", "text/html",
         "text/html; charset=GBK"},
        {"itss:/topics/x.htm", "/topics/x.htm", "text/html", "text/html", "text/html; charset=GBK"},
        {"itss://book/topics/x.htm", "/topics/x.htm", "text/html", "text/html", "text/html; charset=GBK"},
        {"opeb://fp/a..b/c..html", "/a..b/c..html", "text/html", "text/html", "text/html; charset=GBK"},
    };
    for (const Case& c : cases) {
        const QUrl url(c.url);
        EXPECT_TRUE(OPEBProtocol::canInitWithRequest(url)) << c.url.toStdString();
        const OPEBResponse r = OPEBProtocol::serve(url, holder.get());
        ASSERT_TRUE(r.ok()) << c.url.toStdString();
        EXPECT_EQ(r.innerPath, c.path) << c.url.toStdString();
        EXPECT_EQ(r.data, book->files.value(c.path));
        EXPECT_EQ(r.mimeType, c.mime) << c.url.toStdString();
        EXPECT_EQ(r.servedMimeType, c.served) << c.url.toStdString();
        EXPECT_EQ(r.contentType(), c.contentType) << c.url.toStdString();
        // The response names the encoding for images too, although their content type leaves it
        // out.
        EXPECT_EQ(r.encodingName, "GBK");
    }
    // Each request overwrites the flag, so this speaks for the last row of the table.
    EXPECT_TRUE(book->lockHeld);

    // ".xhtml" goes out as XHTML only when the book asks for it.
    book->xhtml = true;
    EXPECT_EQ(OPEBProtocol::serve(QUrl("opeb://fp/page.xhtml"), holder.get()).mimeType, "application/xhtml+xml");
    book->xhtml = false;
    EXPECT_EQ(OPEBProtocol::serve(QUrl("opeb://fp/page.xhtml"), holder.get()).mimeType, "text/html");

    // The same request twice asks the reader twice: nothing is kept.
    book->asked.clear();
    // The list was cleared first because the table has already asked for this path twice.
    OPEBProtocol::serve(QUrl("opeb://fp/chmbook.html"), holder.get());
    OPEBProtocol::serve(QUrl("opeb://fp/chmbook.html"), holder.get());
    EXPECT_EQ(book->asked, (QStringList{"/chmbook.html", "/chmbook.html"}));

    // A new encoding reaches the next response.
    holder->setEncodingName("UTF-8");
    EXPECT_EQ(OPEBProtocol::serve(QUrl("opeb://fp/chmbook.html"), holder.get()).contentType(),
              "text/html; charset=UTF-8");

    EXPECT_FALSE(OPEBProtocol::canInitWithRequest(QUrl("http://x.org/a.html")));
    EXPECT_FALSE(OPEBProtocol::canInitWithRequest(QUrl("file:///tmp/a.html")));
    // QUrl turns the scheme into lower case while parsing, so upper-case requests are accepted
    // too.
    EXPECT_TRUE(OPEBProtocol::canInitWithRequest(QUrl("OPEB://fp/a.html")));
}

TEST(ContentScheme, MissingFilesAndReadersFail)
{
    auto book = std::make_shared<FakeBook>();
    book->files = {{"/index.html", "x"}};

    auto holder = MyDocDelegate::holderForDoc(book, "utf-8");
    // The two failures stay apart: NotFound means that a reader was there but had no such file,
    // NoDocument that there was no reader to ask, as with a null holder.
    EXPECT_EQ(OPEBProtocol::serve(QUrl("opeb://fp/nothing.html"), holder.get()).status,
              OPEBResponse::Status::NotFound);
    EXPECT_EQ(OPEBProtocol::serve(QUrl("opeb://fp/index.html"), nullptr).status, OPEBResponse::Status::NoDocument);
    EXPECT_TRUE(OPEBProtocol::serve(QUrl("opeb://fp/index.html"), holder.get()).ok());

    // A holder that does not own its reader answers nothing once it is gone;
    // one that owns it keeps it.
    auto owned = std::make_shared<FakeBook>();
    owned->files = {{"/index.html", "y"}};
    auto retaining = MyDocDelegate::retainingHolder(owned, "utf-8");
    EXPECT_TRUE(retaining->docRetained());
    EXPECT_FALSE(holder->docRetained());
    // A weak pointer watches the reader's lifetime without prolonging it.
    std::weak_ptr<FakeBook> watch = owned;
    owned.reset();
    // With both test pointers gone, only the retaining holder keeps a reader alive. The other
    // holder never owned its book, so that one is destroyed here.
    book.reset();
    EXPECT_EQ(OPEBProtocol::serve(QUrl("opeb://fp/index.html"), holder.get()).status,
              OPEBResponse::Status::NoDocument);
    EXPECT_EQ(OPEBProtocol::serve(QUrl("opeb://fp/index.html"), retaining.get()).data, "y");
    retaining->removeDoc();
    // removeDoc() gives up the last reference, so the reader ends at once, while the holder itself
    // can still be asked and reports NoDocument.
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(OPEBProtocol::serve(QUrl("opeb://fp/index.html"), retaining.get()).status,
              OPEBResponse::Status::NoDocument);
}

TEST(ContentScheme, PathsThatLeaveTheBookAreRefused)
{
    // The book is left empty on purpose of the checks below: NotFound alone would also come from a
    // file that is merely absent. The refusal shows in innerPathForURL giving no path and in the
    // reader never being asked.
    auto book = std::make_shared<FakeBook>();
    auto holder = MyDocDelegate::holderForDoc(book, "utf-8");
    // What counts is the path after all decoding. "%252e" first becomes "%2e" and only then a dot,
    // so a check after a single round would still see harmless text; "a%5C..%5C..%5Csecret" climbs
    // by back slashes instead.
    const QStringList attempts = {
        "opeb://fp/..%2F..%2Fetc%2Fpasswd",         // encoded slashes
        "opeb://fp/a/%2e%2e/%2e%2e/etc/passwd",     // encoded dots
        "opeb://fp/a/%2E%2E%2Fb",                   // upper-case escapes
        "opeb://fp/%252e%252e/%252e%252e/secret",   // escaped twice
        "opeb://fp/..%252f..%252fsecret",
        "opeb://fp/a%5C..%5C..%5Csecret",           // back slashes
        "itss:/../../etc/passwd",                   // no host to stop at
        "itss:..%2Fsecret",
        "opeb://fp/index.html%00.png",              // NUL
        "opeb://fp/index.html%2500.png",
        "opeb://fp/file:///etc/passwd",             // a scheme of its own
        "opeb://fp/file%3A%2F%2F%2Fetc%2Fpasswd",
        "opeb://fp//http://evil.example/x",
        "opeb://fp/C:%5Cwindows%5Cwin.ini",
    };
    for (const QString& attempt : attempts) {
        const QUrl url(attempt);
        EXPECT_FALSE(OPEBProtocol::innerPathForURL(url).has_value()) << attempt.toStdString();
        EXPECT_EQ(OPEBProtocol::serve(url, holder.get()).status, OPEBResponse::Status::NotFound)
            << attempt.toStdString();
    }
    // One check after the loop covers all attempts, since the reader notes even paths it does not
    // have; the message lists those that got through.
    EXPECT_TRUE(book->asked.isEmpty()) << book->asked.join(' ').toStdString();

    // Names that only look alike are served.
    for (const QString fine : {"opeb://fp/.../x", "opeb://fp/a..b", "opeb://fp/ch%201:2.html", "opeb://fp/."})
        EXPECT_TRUE(OPEBProtocol::innerPathForURL(QUrl(fine)).has_value()) << fine.toStdString();
    // A URL without a path is the root of the book, not a refusal.
    EXPECT_EQ(OPEBProtocol::innerPathForURL(QUrl("opeb://fp")), QString("/"));
}
