// Opening a book in its book document: the library record and fingerprint,
// the reader of the type, the page cache of an earlier opening, what goes
// when the file's content changed (and what stays), the errors of books that
// cannot be read, and the file changing while the book is open.
#include "app/BookReaders.h"
#include "app/WrenfieldDoc.h"
#include "formats/COutline.h"
#include "formats/DocOutline.h"
#include "formats/Fingerprint.h"
#include "formats/epub/EPUBDocument.h"
#include "formats/mobi/MOBIDocument.h"
#include "formats/mobi/MobiReader.h"
#include "formats/mobi_fixtures.h"
#include "library/Article.h"
#include "library/Database.h"
#include "platform/AppFolders.h"
#include "platform/Notify.h"
#include "support/StandInReaders.h"
#include "support/TestEpubs.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Every fixture book of tests/fixtures/make_epubs.py, made once.
QString fixture(const QString& name)
{
    static QTemporaryDir* dir = [] {
        auto* d = new QTemporaryDir;
        QProcess p;
        p.start(QStringLiteral("python3"), {QStringLiteral(WF_SOURCE_DIR "/tests/fixtures/make_epubs.py"), d->path()});
        if (!p.waitForFinished(120000) || p.exitCode() != 0)
            ADD_FAILURE() << "fixture script failed: " << p.readAllStandardError().toStdString();
        return d;
    }();
    return dir->filePath(name);
}

const QString kEpubType = QStringLiteral("org.idpf.epub-container");
const QString kMobiType = QStringLiteral("MOBI");
const QString kDrmReason = QStringLiteral("Perhaps this book is protected by DRM, not supported by Wrenfield.");

class OpeningTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        xdg = std::make_unique<wftest::ScopedXdg>();
        books = xdg->root() + "/books";
        QDir().mkpath(books);
        ASSERT_NE(Database::sharedDatabase(), nullptr);
    }
    void TearDown() override
    {
        wf::BookReaders::resetToBuiltInReaders();
        Database::resetSharedForTesting();
        xdg.reset();
    }

    // A copy of a fixture book in the books folder.
    QString book(const QString& fixtureName, const QString& as = QString())
    {
        const QString path = books + "/" + (as.isEmpty() ? fixtureName : as);
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(fixture(fixtureName), path));
        return path;
    }

    // A copy of a fixture book of tests/fixtures/make_mobi.py.
    QString mobiBook(const QString& fixtureName)
    {
        const QString path = books + "/" + fixtureName;
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(mobitest::fixture(fixtureName), path));
        return path;
    }

    // A book document that has read the file (or failed to).
    std::unique_ptr<WrenfieldDoc> open(const QString& path, const QString& type = kEpubType,
                                       wf::Error* error = nullptr, bool* ok = nullptr)
    {
        auto doc = std::make_unique<WrenfieldDoc>();
        const QUrl url = QUrl::fromLocalFile(path);
        doc->setFileURL(url);
        doc->setFileType(type);
        const bool read = doc->readFromURL(url, type, error);
        if (ok)
            *ok = read;
        return doc;
    }
    // Closes a book document the way the saving at a tab's end does.
    static void done(std::unique_ptr<WrenfieldDoc>& doc)
    {
        doc->saveBookPersistents();
        doc.reset();
    }

    static QString cacheFolder() { return wf::AppFolders::applicationCacheFolder(); }
    static QString cacheName(const QString& fingerprint)
    {
        return wf::AppFolders::bookInfoObject("BookCacheName", fingerprint).toString();
    }

    std::unique_ptr<wftest::ScopedXdg> xdg;
    QString books;
};

} // namespace

TEST_F(OpeningTest, ANewBookGetsItsRowFingerprintPageOutlineAndCover)
{
    const QString path = book("epub2_ncx.epub");
    bool ok = false;
    wf::Error error;
    auto doc = open(path, kEpubType, &error, &ok);
    ASSERT_TRUE(ok) << error.reason.toStdString();

    // The library's row, with the file's fingerprint.
    Database* db = Database::sharedDatabase();
    const qint64 id = db->getBookIdFromUrl(Database::storedURLString(QUrl::fromLocalFile(path)));
    EXPECT_GT(id, 0);
    EXPECT_EQ(doc->bookId(), id);
    EXPECT_EQ(doc->articleId(), id);
    const QString fingerprint = fingerprintOfFile(path);
    EXPECT_EQ(doc->fingerPrint(), fingerprint);
    EXPECT_EQ(db->articleFromBookId(id)->fingerprint(), fingerprint);
    EXPECT_EQ(doc->titleName(), "epub2_ncx");

    // The EPUB reader, its page, its cover and its contents.
    wf::EPUBDocument* epub = doc->epubDoc();
    ASSERT_NE(epub, nullptr);
    EXPECT_EQ(doc->realDoc(), static_cast<wf::IRealDocument*>(epub));
    EXPECT_EQ(doc->pdfDoc(), nullptr);
    EXPECT_EQ(doc->mobiDoc(), nullptr);
    EXPECT_TRUE(epub->bookContent().contains("id=\"bookcoverimg\""));
    EXPECT_EQ(epub->epubFileInfo()->coverHref, "OEBPS/Images/cover.jpg");
    ASSERT_NE(doc->tocSource(), nullptr);
    EXPECT_EQ(doc->tocSource()->rootChildrenCount(), 3);
    ASSERT_NE(doc->outlineTop(), nullptr);
    EXPECT_EQ(doc->outlineTop()->childAtIndex(1)->path(), "epubbook.xhtml#OEBPSTextch2.xhtml");
    // The reader's settings went through the library record.
    EXPECT_EQ(doc->getPreferenceWithKey("XHTMLCheck"), QVariant("over"));

    // The page laid out is written as the cached page and named once written.
    const QByteArray laidOut = epub->bookContent().toUtf8().replace("<body", "<body data-laid-out=\"1\"");
    ASSERT_TRUE(doc->writeBookCache(laidOut));
    const QString name = fingerprint + "-epubbook.xhtml";
    EXPECT_EQ(cacheName(fingerprint), name);
    EXPECT_EQ(wftest::readFile(cacheFolder() + "/" + name), laidOut);
    EXPECT_EQ(wftest::readFile(cacheFolder() + "/" + fingerprint + ".css"), epub->cssCache());
    done(doc);

    // Opened again: the cached page is used, not built again.
    auto again = open(path, kEpubType, &error, &ok);
    ASSERT_TRUE(ok) << error.reason.toStdString();
    EXPECT_EQ(again->bookId(), id);
    ASSERT_NE(again->epubDoc(), nullptr);
    EXPECT_EQ(again->epubDoc()->bookCache(), laidOut);
    EXPECT_TRUE(again->epubDoc()->bookContent().isEmpty());
    EXPECT_EQ(again->epubDoc()->getBookPath(), "epubbook.xhtml");
    EXPECT_EQ(again->epubDoc()->getDataFromInternalFile("/epubbook.xhtml"), laidOut);
    EXPECT_FALSE(again->epubDoc()->cssCache().isEmpty());
    ASSERT_NE(again->tocSource(), nullptr);
    EXPECT_EQ(again->tocSource()->rootChildrenCount(), 3);
}

TEST_F(OpeningTest, ChangedContentDropsTheCacheAndSetsTheNotesAside)
{
    const QString path = book("epub2_ncx.epub", "book.epub");
    auto doc = open(path);
    ASSERT_NE(doc->epubDoc(), nullptr);
    const QString oldFingerprint = doc->fingerPrint();
    ASSERT_TRUE(doc->writeBookCache(doc->epubDoc()->bookContent().toUtf8()));
    const QString notes = doc->_noteFile();
    EXPECT_EQ(notes, wf::AppFolders::applicationNotesFolder() + "/" + oldFingerprint + ".xnote2");
    ASSERT_TRUE(wftest::writeFile(notes, "my notes"));
    doc->setPreference(2.5, "ZoomFactor");
    doc->setPreference("chapter 2", "last path");
    doc->setPreference("over", "indexing");
    done(doc);

    // Unchanged: everything stays.
    doc = open(path);
    ASSERT_NE(doc->epubDoc(), nullptr);
    EXPECT_FALSE(doc->epubDoc()->bookCache().isEmpty());
    EXPECT_EQ(doc->getPreferenceWithKey("ZoomFactor").toDouble(), 2.5);
    EXPECT_EQ(doc->getPreferenceWithKey("indexing"), QVariant("over"));
    EXPECT_TRUE(QFileInfo::exists(notes));
    done(doc);

    // Another book's content under the same name.
    book("cover_none.epub", "book.epub");
    bool ok = false;
    doc = open(path, kEpubType, nullptr, &ok);
    ASSERT_TRUE(ok);
    const QString newFingerprint = fingerprintOfFile(path);
    EXPECT_NE(newFingerprint, oldFingerprint);
    EXPECT_EQ(doc->fingerPrint(), newFingerprint);
    EXPECT_EQ(Database::sharedDatabase()->articleFromBookId(doc->bookId())->fingerprint(), newFingerprint);
    // The old page cache and its name are gone; the page was built anew.
    EXPECT_FALSE(QFileInfo::exists(cacheFolder() + "/" + oldFingerprint + "-epubbook.xhtml"));
    EXPECT_TRUE(cacheName(oldFingerprint).isEmpty());
    EXPECT_TRUE(doc->epubDoc()->bookCache().isEmpty());
    EXPECT_TRUE(doc->epubDoc()->bookContent().contains("OEBPSTextch1.xhtml"));
    // The notes are set aside, not lost.
    EXPECT_FALSE(QFileInfo::exists(notes));
    const QStringList aside = QDir(wf::AppFolders::applicationNotesFolder())
                                  .entryList({oldFingerprint + ".xnote2.replaced-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(wftest::readFile(wf::AppFolders::applicationNotesFolder() + "/" + aside.first()), "my notes");
    // Zoom and place are forgotten; the search index is to be made again.
    EXPECT_FALSE(doc->getPreferenceWithKey("ZoomFactor").isValid());
    EXPECT_FALSE(doc->getPreferenceWithKey("last path").isValid());
    EXPECT_EQ(doc->getPreferenceWithKey("indexing"), QVariant("no"));
}

TEST_F(OpeningTest, AnotherCopyOfTheOldContentKeepsItsCacheAndNotes)
{
    const QString first = book("epub2_ncx.epub", "first.epub");
    const QString second = book("epub2_ncx.epub", "second.epub");
    auto other = open(second);
    ASSERT_NE(other->epubDoc(), nullptr);
    done(other);

    auto doc = open(first);
    ASSERT_NE(doc->epubDoc(), nullptr);
    const QString oldFingerprint = doc->fingerPrint();
    ASSERT_TRUE(doc->writeBookCache(doc->epubDoc()->bookContent().toUtf8()));
    const QString notes = doc->_noteFile();
    ASSERT_TRUE(wftest::writeFile(notes, "shared notes"));
    doc->setPreference(3.0, "ZoomFactor");
    done(doc);

    book("cover_none.epub", "first.epub");
    doc = open(first);
    ASSERT_NE(doc->epubDoc(), nullptr);
    EXPECT_EQ(doc->fingerPrint(), fingerprintOfFile(first));
    // "second.epub" still holds the old content: its page and notes stay.
    EXPECT_TRUE(QFileInfo::exists(cacheFolder() + "/" + cacheName(oldFingerprint)));
    EXPECT_EQ(wftest::readFile(notes), "shared notes");
    // This book's own settings follow its new content all the same.
    EXPECT_FALSE(doc->getPreferenceWithKey("ZoomFactor").isValid());
    EXPECT_EQ(doc->getPreferenceWithKey("indexing"), QVariant("no"));
}

TEST_F(OpeningTest, BooksThatCannotBeReadFailWithTheirErrors)
{
    struct Case {
        const char* fixture;
        const char* type;
        int code;
        QString reason;
    };
    const Case cases[] = {
        {"drm.epub", "org.idpf.epub-container", 22, kDrmReason},
        {"not_a_zip.epub", "EPUB", 22, kDrmReason},
        {"truncated.epub", "org.idpf.epub-container", 22, kDrmReason},
        {"epub2_ncx.epub", "com.adobe.pdf", 256, QString()},  // no PDF reader yet
        {"epub2_ncx.epub", "CHM", 256, QString()},
        {"epub2_ncx.epub", "public.fb2", 256, QString()},
        {"epub2_ncx.epub", "COMIC", 256, QString()},
        {"epub2_ncx.epub", "Book", 256, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " as " + c.type);
        const QString path = book(QString::fromLatin1(c.fixture));
        wf::Error error;
        bool ok = true;
        auto doc = open(path, QString::fromLatin1(c.type), &error, &ok);
        EXPECT_FALSE(ok);
        EXPECT_EQ(error.domain, wf::NSCocoaErrorDomain);
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.reason, c.reason);
        EXPECT_EQ(doc->realDoc(), nullptr);
        // The library learned of the file before its reader was asked.
        EXPECT_GT(doc->bookId(), 0);
        // Without an error to fill, only the result tells.
        EXPECT_FALSE(open(path, QString::fromLatin1(c.type))->realDoc());
    }
}

TEST_F(OpeningTest, AReaderThatCannotReadTheContentFailsWithItsReason)
{
    // A reader that opens the file but builds nothing.
    class Empty : public wftest::StandInBook {
    public:
        using StandInBook::StandInBook;
        bool readFileContent(const QString&) override { return false; }
    };
    wf::BookReaders::Reader reader;
    reader.name = "FB2";
    reader.unreadableReason = wf::BookReaders::cannotReadContentReason();
    reader.factory = [](wf::IBookDocumentServices* doc, const QUrl& url, wf::Error*) {
        return std::static_pointer_cast<wf::IRealDocument>(wf::XMLBook::open<Empty>(doc, url));
    };
    wf::BookReaders::registerReader(reader);

    const QString path = books + "/tale.fb2";
    ASSERT_TRUE(wftest::writeFile(path, "<FictionBook/>"));
    wf::Error error;
    bool ok = true;
    auto doc = open(path, "public.fb2", &error, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error.code, 22);
    EXPECT_EQ(error.reason, "Can't read from book content.");
    EXPECT_EQ(doc->realDoc(), nullptr);
}

TEST_F(OpeningTest, AMobiBookGetsItsRowPageOutlineAndCoverAndItsCachedPageLater)
{
    const QString path = mobiBook("linked_palmdoc.mobi");
    bool ok = false;
    wf::Error error;
    auto doc = open(path, kMobiType, &error, &ok);
    ASSERT_TRUE(ok) << error.reason.toStdString();

    Database* db = Database::sharedDatabase();
    const qint64 id = db->getBookIdFromUrl(Database::storedURLString(QUrl::fromLocalFile(path)));
    EXPECT_GT(id, 0);
    EXPECT_EQ(doc->bookId(), id);
    const QString fingerprint = fingerprintOfFile(path);
    EXPECT_EQ(doc->fingerPrint(), fingerprint);
    EXPECT_EQ(db->articleFromBookId(id)->fingerprint(), fingerprint);

    // The MOBI reader, its page with the cover, its contents.
    wf::MOBIDocument* mobi = doc->mobiDoc();
    ASSERT_NE(mobi, nullptr);
    EXPECT_EQ(doc->realDoc(), static_cast<wf::IRealDocument*>(mobi));
    EXPECT_EQ(doc->epubDoc(), nullptr);
    const QString page = mobi->bookContent();
    EXPECT_TRUE(page.contains("<img id=\"bookcoverimg\" src=\"_wf_res_loading.png\" data-src=\"img/00003\" />"));
    EXPECT_EQ(mobi->getDataFromInternalFile("img/00003"),
              wf::mobiCoverImage(mobi->mobiFileInfo()->mobiHandle()));
    const auto labels = [](const wf::DocOutline* top) {
        QStringList out;
        for (qsizetype k = 0; top && k < top->numberOfChildren(); ++k)
            out << top->childAtIndex(k)->label() + " -> " + top->childAtIndex(k)->path().left(14);
        return out;
    };
    const QStringList chapters = {"Chapter One -> mobibook.html#", "Chapter Two -> mobibook.html#"};
    ASSERT_NE(doc->tocSource(), nullptr);
    ASSERT_NE(doc->outlineTop(), nullptr);
    EXPECT_EQ(doc->outlineTop()->label(), "Contents");
    EXPECT_EQ(labels(doc->outlineTop()), chapters);

    // The page laid out is cached; the next opening takes it and the
    // contents kept beside it, and builds nothing.
    const QByteArray laidOut = page.toUtf8().replace("<body", "<body data-laid-out=\"1\"");
    ASSERT_TRUE(doc->writeBookCache(laidOut));
    EXPECT_EQ(cacheName(fingerprint), fingerprint + "-mobibook.html");
    done(doc);

    auto again = open(path, kMobiType, &error, &ok);
    ASSERT_TRUE(ok) << error.reason.toStdString();
    EXPECT_EQ(again->bookId(), id);
    ASSERT_NE(again->mobiDoc(), nullptr);
    EXPECT_EQ(again->mobiDoc()->bookCache(), laidOut);
    EXPECT_TRUE(again->mobiDoc()->bookContent().isEmpty());
    EXPECT_EQ(again->mobiDoc()->getDataFromInternalFile("/mobibook.html"), laidOut);
    EXPECT_EQ(labels(again->outlineTop()), chapters);
}

TEST_F(OpeningTest, MobiFilesOurReaderRefusesCannotBeReadFromTheirContent)
{
    // Refused on opening (record 0 cut, an encoding or compression we do not
    // read, the header or record list cut, nothing at all), or whose content
    // cannot be built (a HUFF/CDIC text that does not decode safely).
    for (const char* name : {"record0_31.mobi", "encoding_1200.mobi", "empty.mobi", "compression_0003.mobi",
                             "header_cut.mobi", "list_cut.mobi", "kf8_huff_chain.mobi"}) {
        SCOPED_TRACE(name);
        const QString path = mobiBook(QString::fromLatin1(name));
        wf::Error error;
        bool ok = true;
        auto doc = open(path, kMobiType, &error, &ok);
        EXPECT_FALSE(ok);
        EXPECT_EQ(error.domain, wf::NSCocoaErrorDomain);
        EXPECT_EQ(error.code, 22);
        EXPECT_EQ(error.reason, "Can't read from book content.");
        EXPECT_EQ(doc->realDoc(), nullptr);
        EXPECT_EQ(doc->mobiDoc(), nullptr);
        EXPECT_GT(doc->bookId(), 0);
        EXPECT_FALSE(open(path, kMobiType)->realDoc());
    }
}

TEST_F(OpeningTest, TheCachedPageHidesItsBodyInThePaginatedModes)
{
    const QString path = book("cover_none.epub");
    auto doc = open(path);
    ASSERT_NE(doc->epubDoc(), nullptr);
    const QByteArray page = "<html><body><div id=\"WF_BOOKBODY\"><p>laid out</p></div></body></html>";
    ASSERT_TRUE(doc->writeBookCache(page));
    const qint64 id = doc->bookId();
    done(doc);

    struct Case {
        QVariant mode;
        bool hidden;
    } cases[] = {{0, true}, {2, true}, {QString("2"), true}, {1, false}, {3, false}, {QVariant(), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode.toString().toStdString());
        Article* article = Database::sharedDatabase()->articleFromBookId(id);
        ASSERT_NE(article, nullptr);
        if (c.mode.isValid())
            article->setPreference(c.mode, "display mode");
        else
            article->removePreferenceWithKey("display mode");
        article->savePrefToDefaults();
        doc = open(path);
        ASSERT_NE(doc->epubDoc(), nullptr);
        const QByteArray expected =
            c.hidden ? QByteArray("<html><body><div id=\"WF_BOOKBODY\" style=\"display:none;\"><p>laid out</p></div></body></html>")
                     : page;
        EXPECT_EQ(doc->epubDoc()->bookCache(), expected);
        done(doc);
    }
}

TEST_F(OpeningTest, StoredCacheNamesNeverLeaveTheCacheFolder)
{
    const QString fingerprint = "0123456789abcdef0123456789abcdef";
    const QString folder = cacheFolder();
    EXPECT_TRUE(WrenfieldDoc::bookCachePathForFingerprint(QString()).isNull());
    EXPECT_TRUE(WrenfieldDoc::bookCachePathForFingerprint(fingerprint).isNull());

    // A plain name is a file of the cache folder.
    wf::AppFolders::setBookInfoObject("page.xhtml", "BookCacheName", fingerprint);
    EXPECT_EQ(WrenfieldDoc::bookCachePathForFingerprint(fingerprint), folder + "/page.xhtml");

    // An absolute name of an older version is read where it is, once, and
    // from then on only its name is kept.
    const QString old = "/Users/someone/Library/Caches/Wrenfield/" + fingerprint + "-epubbook.html";
    wf::AppFolders::setBookInfoObject(old, "BookCacheName", fingerprint);
    EXPECT_EQ(WrenfieldDoc::bookCachePathForFingerprint(fingerprint), old);
    EXPECT_EQ(cacheName(fingerprint), fingerprint + "-epubbook.html");
    EXPECT_EQ(WrenfieldDoc::bookCachePathForFingerprint(fingerprint), folder + "/" + fingerprint + "-epubbook.html");

    // Whatever the stored name, dropping deletes only a file of the folder.
    const QString outside = xdg->root() + "/victim.html";
    const QString inside = folder + "/victim.html";
    for (const QString& stored : {outside, QString("../../victim.html"), QString("/Users/x/victim.html")}) {
        SCOPED_TRACE(stored.toStdString());
        ASSERT_TRUE(wftest::writeFile(outside, "keep"));
        ASSERT_TRUE(wftest::writeFile(inside, "cache"));
        wf::AppFolders::setBookInfoObject(stored, "BookCacheName", fingerprint);
        WrenfieldDoc::dropBookCacheForFingerprint(fingerprint);
        EXPECT_TRUE(QFileInfo::exists(outside));
        EXPECT_FALSE(QFileInfo::exists(inside));
        EXPECT_FALSE(wf::AppFolders::bookInfoObject("BookCacheName", fingerprint).isValid());
    }
    for (const QString& stored : {QString("."), QString(".."), QString("/")}) {
        wf::AppFolders::setBookInfoObject(stored, "BookCacheName", fingerprint);
        EXPECT_TRUE(WrenfieldDoc::bookCachePathForFingerprint(fingerprint).isNull()) << stored.toStdString();
        WrenfieldDoc::dropBookCacheForFingerprint(fingerprint);
        EXPECT_TRUE(QFileInfo(folder).isDir());
    }
}

TEST_F(OpeningTest, TheCacheIsNamedOnlyOnceWrittenWhole)
{
    const QString path = book("cover_none.epub");
    auto doc = open(path);
    ASSERT_NE(doc->epubDoc(), nullptr);
    // Something in the way of the file: nothing is written, nothing named.
    const QString target = cacheFolder() + "/" + doc->fingerPrint() + "-epubbook.xhtml";
    ASSERT_TRUE(QDir().mkpath(target + "/in the way"));
    EXPECT_FALSE(doc->writeBookCache("<html>page</html>"));
    EXPECT_TRUE(cacheName(doc->fingerPrint()).isEmpty());
    EXPECT_TRUE(doc->epubDoc()->bookCache().isEmpty());
    EXPECT_TRUE(QFileInfo(target).isDir());
    // No leftovers of the attempt beside it.
    EXPECT_EQ(QDir(cacheFolder()).entryList(QDir::Files).filter(doc->fingerPrint() + "-epubbook").size(), 0);

    ASSERT_TRUE(QDir(target).removeRecursively());
    EXPECT_TRUE(doc->writeBookCache("<html>page</html>"));
    EXPECT_EQ(cacheName(doc->fingerPrint()), doc->fingerPrint() + "-epubbook.xhtml");
}

TEST_F(OpeningTest, ALargeBookIsFingerprintedWithoutStoppingTheEventLoop)
{
    const QString path = books + "/large.pdf";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write("%PDF-1.4"), 8);
        ASSERT_TRUE(f.resize(qint64(96) << 20));
    }
    ASSERT_GE(QFileInfo(path).size(), WrenfieldDoc::kBackgroundFingerprintSize);
    int ticks = 0;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    wftest::StandInReaders readers;
    bool ok = false;
    auto doc = open(path, "com.adobe.pdf", nullptr, &ok);
    timer.stop();
    EXPECT_TRUE(ok);
    EXPECT_EQ(doc->fingerPrint(), fingerprintOfFile(path));
    EXPECT_GT(ticks, 0);
}

TEST_F(OpeningTest, APdfBookIsReadAgainWhenItsFileChanges)
{
    wftest::StandInReaders readers;
    int opened = 0;
    QObject observer;
    wf::Notify::observe(&observer, "CDocumentOpen", nullptr, [&](const wf::Notification& n) {
        ++opened;
        EXPECT_TRUE(n.userInfo.value("isPDF").toBool());
    });
    const QString path = books + "/manual.pdf";
    ASSERT_TRUE(wftest::writeFile(path, "%PDF-1.4 first"));
    bool ok = false;
    auto doc = open(path, "com.adobe.pdf", nullptr, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(opened, 1);
    ASSERT_NE(doc->pdfDoc(), nullptr);
    wf::IRealDocument* first = doc->realDoc();
    const QString before = doc->fingerPrint();
    EXPECT_EQ(doc->_noteFile(), wf::AppFolders::applicationNotesFolder() + "/" + before + ".pnote");
    doc->setPreference("over", "indexing");

    // Nothing changed: nothing happens.
    doc->reloadBookFromOutside();
    EXPECT_EQ(doc->realDoc(), first);

    // The file is written anew: the watcher notices, the book is read again
    // in the same document, under its new fingerprint.
    ASSERT_TRUE(wftest::writeFile(path, "%PDF-1.4 second, longer"));
    EXPECT_TRUE(wftest::waitUntil([&] { return doc->fingerPrint() != before; }, 10000));
    EXPECT_EQ(doc->fingerPrint(), fingerprintOfFile(path));
    EXPECT_EQ(Database::sharedDatabase()->articleFromBookId(doc->bookId())->fingerprint(), doc->fingerPrint());
    EXPECT_NE(doc->pdfDoc(), nullptr);
    EXPECT_EQ(doc->getPreferenceWithKey("indexing"), QVariant("no"));
    EXPECT_FALSE(doc->inReloading());
    EXPECT_EQ(opened, 2);

    // The file goes: an unknown fingerprint changes nothing.
    const QString now = doc->fingerPrint();
    ASSERT_TRUE(QFile::remove(path));
    doc->reloadBookFromOutside();
    EXPECT_EQ(doc->fingerPrint(), now);
    EXPECT_NE(doc->pdfDoc(), nullptr);
}

TEST_F(OpeningTest, AnEpubBookIsNotReadAgainWhenItsFileChanges)
{
    const QString path = book("cover_none.epub", "novel.epub");
    auto doc = open(path);
    ASSERT_NE(doc->epubDoc(), nullptr);
    wf::IRealDocument* reader = doc->realDoc();
    const QString before = doc->fingerPrint();
    book("epub2_ncx.epub", "novel.epub");
    doc->reloadBookFromOutside();
    EXPECT_EQ(doc->realDoc(), reader);
    EXPECT_EQ(doc->fingerPrint(), before);
}
