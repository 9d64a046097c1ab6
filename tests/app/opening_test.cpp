// Opening a book in its book document: the library record and fingerprint,
// the reader of the type, the page cache of an earlier opening (written off
// the interface thread, used only when whole), what goes when the file's
// content changed (and what stays, also when its fingerprint can't be
// known), the errors of books that cannot be read, the file changing while
// the book is open, and the book's preferences when the document goes.
#include "app/BookFileOpening.h"
#include "formats/BookCovers.h"
#include "formats/BookFormats.h"
#include "formats/BookPageCache.h"
#include "formats/BookReadAhead.h"
#include "app/WrenfieldDoc.h"
#include "formats/COutline.h"
#include "formats/DocOutline.h"
#include "app/ShelfHistory.h"
#include "formats/Fingerprint.h"
#include "formats/epub/EPUBDocument.h"
#include "formats/fb2/FB2Document.h"
#include "formats/comic_fixtures.h"
#include "formats/fb2_fixtures.h"
#include "formats/mobi/MOBIDocument.h"
#include "formats/mobi/MobiReader.h"
#include "formats/mobi_fixtures.h"
#include "library/Article.h"
#include "library/Database.h"
#include "platform/Alerts.h"
#include "platform/AppFolders.h"
#include "platform/Defaults.h"
#include "platform/Notify.h"
#include "support/StandInReaders.h"
#include "support/TestEpubs.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

namespace {

// Every fixture book of tests/fixtures/make_epubs.py, made once.
QString fixture(const QString& name)
{
    static QTemporaryDir folder;
    static QTemporaryDir* dir = [] {
        QTemporaryDir* d = &folder;
        QProcess p;
        p.start(QStringLiteral("python3"), {QStringLiteral(WF_SOURCE_DIR "/tests/fixtures/make_epubs.py"), d->path()});
        if (!p.waitForFinished(120000) || p.exitCode() != 0)
            ADD_FAILURE() << "fixture script failed: " << p.readAllStandardError().toStdString();
        return d;
    }();
    return dir->filePath(name);
}

const QString kEpubType = QStringLiteral("org.idpf.epub-container");

// A laid-out page as the page scripts give it back.
QByteArray wholePage(const char* text)
{
    return QByteArray("<html><head></head><body><div id=\"wf_bookbody\"><div id=\"wf_bp_0\">") + text
         + "</div></div></body></html>";
}

// Holds the page cache writer before it writes, until opened.
class CacheWriterGate {
public:
    CacheWriterGate()
    {
        wf::BookPageCache::setBookCacheWriteHookForTesting([this] {
            writer = QThread::currentThread();
            arrived.release();
            gate.acquire();
        });
    }
    ~CacheWriterGate()
    {
        gate.release(1000);
        wf::BookPageCache::setBookCacheWriteHookForTesting({});
    }
    // The writer is waiting at the gate.
    bool writerArrived() { return arrived.tryAcquire(1, 10000); }
    void open(int writes = 1) { gate.release(writes); }

    std::atomic<QThread*> writer{nullptr};

private:
    QSemaphore arrived;
    QSemaphore gate;
};

// A write of the page cache whose end the test waits for.
struct PendingWrite {
    std::shared_ptr<std::optional<bool>> result = std::make_shared<std::optional<bool>>();
    PendingWrite(WrenfieldDoc& doc, const QByteArray& page)
    {
        doc.writeBookCache(page, [r = result](bool ok) { *r = ok; });
    }
    bool ended() const { return result->has_value(); }
    bool wait() const
    {
        wftest::waitUntil([&] { return ended(); }, 20000);
        return result->value_or(false);
    }
};
const QString kMobiType = QStringLiteral("MOBI");
const QString kDrmReason = QStringLiteral("Perhaps this book is protected by DRM, not supported by Wrenfield.");
const QString kDamagedReason = QStringLiteral("This book cannot be read: its file is damaged or is not an EPUB book.");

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
        wf::BookFormats::resetToBuiltInFormats();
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

    // Writes the page cache as the end of the page scripts does, and waits
    // until it is written (or not).
    static bool writeCache(WrenfieldDoc& doc, const QByteArray& page)
    {
        auto written = std::make_shared<std::optional<bool>>();
        doc.writeBookCache(page, [written](bool ok) { *written = ok; });
        wftest::waitUntil([&] { return written->has_value(); }, 20000);
        return written->value_or(false);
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
    const QByteArray laidOut = epub->bookContent().toUtf8().replace("<body", "<body data-laid-out=\"1\"").replace(
        "</body>", "<div id=\"wf_bookbody\"></div></body>");
    ASSERT_TRUE(writeCache(*doc, laidOut));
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

TEST_F(OpeningTest, ChangedContentDropsTheCacheAndKeepsTheNotesAside)
{
    const QString path = book("epub2_ncx.epub", "book.epub");
    auto doc = open(path);
    ASSERT_NE(doc->epubDoc(), nullptr);
    const QString oldFingerprint = doc->fingerPrint();
    ASSERT_TRUE(writeCache(*doc, wholePage("laid out")));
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
    // The old content's notes stay in their file, untouched, and once the
    // book shows the reader is told where (once).
    EXPECT_EQ(wftest::readFile(notes), "my notes");
    EXPECT_EQ(doc->earlierNotesFile(), notes);
    EXPECT_NE(doc->_noteFile(), notes);
    QList<wf::AlertRequest> told;
    wf::Alerts::setHandler([&](const wf::AlertRequest& r) {
        told.append(r);
        return wf::Alerts::FirstButton;
    });
    auto handler = qScopeGuard([] {
        wf::Alerts::setHandler({});
        resetTabHistoryForTesting();  // the book showing joined the visited list
    });
    doc->showDocumentContent();
    doc->showDocumentContent();
    ASSERT_TRUE(wftest::waitUntil([&] { return !told.isEmpty(); }, 5000));
    QCoreApplication::processEvents();
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.first().informativeText.contains(QDir::toNativeSeparators(notes)))
        << told.first().informativeText.toStdString();
    EXPECT_TRUE(told.first().buttons.isEmpty());  // a web book is not offered them
    EXPECT_EQ(wftest::readFile(notes), "my notes");
    EXPECT_FALSE(QFileInfo::exists(doc->_noteFile()));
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
    ASSERT_TRUE(writeCache(*doc, doc->epubDoc()->bookContent().toUtf8()));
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
        QString detail;  // what the file shows is wrong, in part
    };
    const Case cases[] = {
        {"drm.epub", "org.idpf.epub-container", 22, kDrmReason, ""},
        {"not_a_zip.epub", "EPUB", 22, kDamagedReason, "no EPUB book"},
        {"truncated.epub", "org.idpf.epub-container", 22, kDamagedReason, "cut short"},
        {"epub2_ncx.epub", "com.adobe.pdf", 256, QString(), ""},  // no PDF reader yet
        {"epub2_ncx.epub", "CHM", 22, QStringLiteral("Can't read from book content."), "no CHM book"},
        {"epub2_ncx.epub", "public.fb2", 22, "Can't read from book content.", "no FB2 book"},
        {"not_a_zip.epub", "COMIC", 22, "Can't read from book content.", "no comic book"},
        {"empty.cbz", "COMIC", 22, "Can't read from book content.", "The file is empty."},
        {"nopictures.cbz", "COMIC", 22, "Can't read from book content.", "holds no pictures"},
        {"cut.cbz", "COMIC", 22, "Can't read from book content.", "cut short"},
        {"epub2_ncx.epub", "Book", 256, QString(), ""},
    };
    // Comic archives made here: empty, without pictures, cut short.
    QHash<QString, QString> made;
    made["empty.cbz"] = books + "/empty.cbz";
    EXPECT_TRUE(wftest::writeFile(made["empty.cbz"], QByteArray()));
    made["nopictures.cbz"] = books + "/nopictures.cbz";
    EXPECT_TRUE(comictest::writeArchive(made["nopictures.cbz"], false, {{"notes.txt", "no page here"}}));
    made["cut.cbz"] = books + "/cut.cbz";
    EXPECT_TRUE(wftest::writeFile(made["cut.cbz"], QByteArray("PK\x03\x04 cut short")));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " as " + c.type);
        const QString name = QString::fromLatin1(c.fixture);
        const QString path = made.contains(name) ? made.value(name) : book(name);
        wf::Error error;
        bool ok = true;
        auto doc = open(path, QString::fromLatin1(c.type), &error, &ok);
        EXPECT_FALSE(ok);
        EXPECT_EQ(error.domain, wf::NSCocoaErrorDomain);
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.reason, c.reason);
        if (c.detail.isEmpty())
            EXPECT_TRUE(error.detail.isEmpty()) << error.detail.toStdString();
        else
            EXPECT_TRUE(error.detail.contains(c.detail)) << error.detail.toStdString();
        EXPECT_EQ(doc->realDoc(), nullptr);
        // A file that never opened is no book of the library: no record,
        // so no file-name search finds it, and no empty details row.
        EXPECT_EQ(doc->bookId(), 0);
        Database* db = Database::sharedDatabase();
        EXPECT_EQ(db->getBookIdFromUrl(Database::storedURLString(QUrl::fromLocalFile(path))), 0);
        EXPECT_EQ(db->sqlDatabase()
                      ->performQuery("select count(*) from ebooks_meta where fingerprint=?", {fingerprintOfFile(path)})
                      ->rowAtIndex(0)
                      .stringForColumnAtIndex(0),
                  "0");
        // Without an error to fill, only the result tells.
        EXPECT_FALSE(open(path, QString::fromLatin1(c.type))->realDoc());
        EXPECT_EQ(db->getBookIdFromUrl(Database::storedURLString(QUrl::fromLocalFile(path))), 0);
    }
}

// A book read before and damaged since stays in the library: its lists,
// notes and settings are the reader's, and a copy put back finds them.
TEST_F(OpeningTest, ABookReadBeforeKeepsItsRecordWhenItCanNoLongerBeRead)
{
    const QString path = book("epub2_ncx.epub");
    bool ok = false;
    auto doc = open(path, kEpubType, nullptr, &ok);
    ASSERT_TRUE(ok);
    const qint64 id = doc->bookId();
    ASSERT_GT(id, 0);
    done(doc);

    ASSERT_TRUE(wftest::writeFile(path, QByteArray("PK\x03\x04 cut short")));
    wf::Error error;
    doc = open(path, kEpubType, &error, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error.code, 22);
    EXPECT_EQ(Database::sharedDatabase()->getBookIdFromUrl(Database::storedURLString(QUrl::fromLocalFile(path))), id);
}

TEST_F(OpeningTest, AReaderThatCannotReadTheContentFailsWithItsReason)
{
    // A reader that opens the file but builds nothing.
    class Empty : public wftest::StandInBook {
    public:
        using StandInBook::StandInBook;
        bool readFileContent(const QString&) override { return false; }
    };
    wf::BookFormats::registerFormat(wftest::standInFormat<Empty>("FB2", {"fb2"}, wf::BookKind::Page, {"public.fb2"}));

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
    // (The page scripts lay the book body out into pages.)
    const QByteArray laidOut = page.toUtf8()
                                   .replace("<body", "<body data-laid-out=\"1\"")
                                   .replace("</body>", "<div id=\"wf_bookbody\"></div></body>");
    ASSERT_TRUE(PendingWrite(*doc, laidOut).wait());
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
        // A book that could never be read is not added to the library.
        EXPECT_EQ(doc->bookId(), 0);
        EXPECT_FALSE(open(path, kMobiType)->realDoc());
    }
}

TEST_F(OpeningTest, AnFb2BookGetsItsRowPageOutlineAndCoverAndItsCachedPageLater)
{
    const QString path = books + "/tale.fb2";
    ASSERT_TRUE(QFile::copy(fb2test::fixture("utf8.fb2"), path));
    bool ok = false;
    wf::Error error;
    auto doc = open(path, "public.fb2", &error, &ok);
    ASSERT_TRUE(ok) << error.reason.toStdString();

    Database* db = Database::sharedDatabase();
    const qint64 id = db->getBookIdFromUrl(Database::storedURLString(QUrl::fromLocalFile(path)));
    EXPECT_GT(id, 0);
    EXPECT_EQ(doc->bookId(), id);
    const QString fingerprint = fingerprintOfFile(path);
    EXPECT_EQ(doc->fingerPrint(), fingerprint);

    // The FB2 reader, its page with the cover, its contents.
    auto* fb2 = dynamic_cast<wf::FB2Document*>(doc->realDoc());
    ASSERT_NE(fb2, nullptr);
    EXPECT_EQ(fb2->docType(), "fb2");
    const QString page = fb2->bookContent();
    EXPECT_TRUE(page.contains("<img id=\"bookcoverimg\" src=\"_wf_res_loading.png\" data-src=\"cover.jpg\" />"));
    EXPECT_FALSE(QImage::fromData(fb2->getDataFromInternalFile("/cover.jpg").value_or(QByteArray())).isNull());
    const auto labels = [](const wf::DocOutline* top) {
        QStringList out;
        for (qsizetype k = 0; top && k < top->numberOfChildren(); ++k)
            out << top->childAtIndex(k)->label() + " -> " + top->childAtIndex(k)->path();
        return out;
    };
    const QStringList chapters = {"Chapter One -> fictionbook.html#fb2.section0002",
                                  "Chapter Two -> fictionbook.html#fb2.section0003"};
    ASSERT_NE(doc->tocSource(), nullptr);
    EXPECT_EQ(labels(doc->outlineTop()), chapters);
    // The library's cover of the book.
    EXPECT_EQ(wf::coverImageForBookFile(path, QSize(64, 64)).size(), QSize(8, 8));

    // The page laid out is cached; the next opening takes it, and still
    // has its contents and images.
    const QByteArray laidOut = page.toUtf8()
                                   .replace("<body", "<body data-laid-out=\"1\"")
                                   .replace("</body>", "<div id=\"wf_bookbody\"></div></body>");
    ASSERT_TRUE(PendingWrite(*doc, laidOut).wait());
    EXPECT_EQ(cacheName(fingerprint), fingerprint + "-fictionbook.html");
    done(doc);

    auto again = open(path, "FB2", &error, &ok);
    ASSERT_TRUE(ok) << error.reason.toStdString();
    EXPECT_EQ(again->bookId(), id);
    auto* cached = dynamic_cast<wf::FB2Document*>(again->realDoc());
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->bookCache(), laidOut);
    EXPECT_TRUE(cached->bookContent().isEmpty());
    EXPECT_EQ(cached->getDataFromInternalFile("/fictionbook.html"), laidOut);
    EXPECT_FALSE(cached->getDataFromInternalFile("pic.png").value_or(QByteArray()).isEmpty());
    EXPECT_EQ(labels(again->outlineTop()), chapters);

    // A broken FB2 fails with the format's reason.
    for (const char* name : {"not_xml.fb2", "truncated_head.fb2", "empty.fb2"}) {
        SCOPED_TRACE(name);
        const QString broken = books + "/" + name;
        ASSERT_TRUE(QFile::copy(fb2test::fixture(QString::fromLatin1(name)), broken));
        auto failed = open(broken, "public.fb2", &error, &ok);
        EXPECT_FALSE(ok);
        EXPECT_EQ(error.domain, wf::NSCocoaErrorDomain);
        EXPECT_EQ(error.code, 22);
        EXPECT_EQ(error.reason, "Can't read from book content.");
        EXPECT_EQ(failed->realDoc(), nullptr);
    }
}

TEST_F(OpeningTest, TheCachedPageHidesItsBodyInThePaginatedModes)
{
    const QString path = book("cover_none.epub");
    auto doc = open(path);
    ASSERT_NE(doc->epubDoc(), nullptr);
    const QByteArray page = "<html><body><div id=\"WF_BOOKBODY\"><p>laid out</p></div></body></html>";
    ASSERT_TRUE(writeCache(*doc, page));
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
    EXPECT_TRUE(wf::BookPageCache::bookCachePathForFingerprint(QString()).isNull());
    EXPECT_TRUE(wf::BookPageCache::bookCachePathForFingerprint(fingerprint).isNull());

    // A plain name is a file of the cache folder.
    wf::AppFolders::setBookInfoObject("page.xhtml", "BookCacheName", fingerprint);
    EXPECT_EQ(wf::BookPageCache::bookCachePathForFingerprint(fingerprint), folder + "/page.xhtml");

    // An absolute name of an older version is read where it is, once, and
    // from then on only its name is kept.
    const QString old = "/Users/someone/Library/Caches/Wrenfield/" + fingerprint + "-epubbook.html";
    wf::AppFolders::setBookInfoObject(old, "BookCacheName", fingerprint);
    EXPECT_EQ(wf::BookPageCache::bookCachePathForFingerprint(fingerprint), old);
    EXPECT_EQ(cacheName(fingerprint), fingerprint + "-epubbook.html");
    EXPECT_EQ(wf::BookPageCache::bookCachePathForFingerprint(fingerprint), folder + "/" + fingerprint + "-epubbook.html");

    // Whatever the stored name, dropping deletes only a file of the folder.
    const QString outside = xdg->root() + "/victim.html";
    const QString inside = folder + "/victim.html";
    for (const QString& stored : {outside, QString("../../victim.html"), QString("/Users/x/victim.html")}) {
        SCOPED_TRACE(stored.toStdString());
        ASSERT_TRUE(wftest::writeFile(outside, "keep"));
        ASSERT_TRUE(wftest::writeFile(inside, "cache"));
        wf::AppFolders::setBookInfoObject(stored, "BookCacheName", fingerprint);
        wf::BookPageCache::dropBookCacheForFingerprint(fingerprint);
        EXPECT_TRUE(QFileInfo::exists(outside));
        EXPECT_FALSE(QFileInfo::exists(inside));
        EXPECT_FALSE(wf::AppFolders::bookInfoObject("BookCacheName", fingerprint).isValid());
    }
    const QString withNul = QString("page") + QChar(0) + QString(".xhtml");
    for (const QString& stored : {QString("."), QString(".."), QString("/"), withNul}) {
        wf::AppFolders::setBookInfoObject(stored, "BookCacheName", fingerprint);
        EXPECT_TRUE(wf::BookPageCache::bookCachePathForFingerprint(fingerprint).isNull()) << stored.toStdString();
        wf::BookPageCache::dropBookCacheForFingerprint(fingerprint);
        EXPECT_TRUE(QFileInfo(folder).isDir());
    }
    // A page is written only where it is read back: never under a name no
    // file can have, and a name that begins as a resource's (":") is a file
    // of the folder too.
    const struct {
        QString key;
        QString bookPath;
        bool writes;
    } writes[] = {
        {fingerprint, withNul, false},
        {":0", "/:0", true},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.key.toStdString());
        std::optional<bool> written;
        wf::BookPageCache::writeBookCache(w.key, w.bookPath, "<html><div id=\"wf_bookbody\">page</div></html>",
                                          "p {}", [&](bool ok) { written = ok; });
        wftest::waitUntil([&] { return written.has_value(); }, 20000);
        EXPECT_EQ(written, std::optional<bool>(w.writes));
        const auto cached = wf::BookPageCache::readCachedPage(w.key);
        EXPECT_EQ(cached.has_value(), w.writes);
        if (cached)
            EXPECT_EQ(QFileInfo(cached->path).absolutePath(), QFileInfo(folder).absoluteFilePath());
        wf::BookPageCache::dropBookCacheForFingerprint(w.key);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files).filter(w.key), QStringList());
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
    EXPECT_FALSE(writeCache(*doc, "<html>page</html>"));
    EXPECT_TRUE(cacheName(doc->fingerPrint()).isEmpty());
    EXPECT_TRUE(doc->epubDoc()->bookCache().isEmpty());
    EXPECT_TRUE(QFileInfo(target).isDir());
    // No leftovers of the attempt beside it.
    EXPECT_EQ(QDir(cacheFolder()).entryList(QDir::Files).filter(doc->fingerPrint() + "-epubbook").size(), 0);

    ASSERT_TRUE(QDir(target).removeRecursively());
    EXPECT_TRUE(writeCache(*doc, "<html>page</html>"));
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
    ASSERT_GE(QFileInfo(path).size(), wf::kBackgroundFingerprintSize);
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

TEST_F(OpeningTest, ThePageCacheIsWrittenOffTheInterfaceThreadAndNamedAfter)
{
    const QString path = book("cover_none.epub");
    auto doc = open(path);
    ASSERT_NE(doc->epubDoc(), nullptr);
    const QString fingerprint = doc->fingerPrint();
    const QString file = cacheFolder() + "/" + fingerprint + "-epubbook.xhtml";

    CacheWriterGate gate;
    PendingWrite write(*doc, wholePage("first"));
    // The call is back while the writer waits: nothing written, nothing named.
    ASSERT_TRUE(gate.writerArrived());
    EXPECT_NE(gate.writer.load(), QThread::currentThread());
    EXPECT_FALSE(write.ended());
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(cacheName(fingerprint).isEmpty());
    EXPECT_TRUE(doc->epubDoc()->bookCache().isEmpty());

    gate.open();
    EXPECT_TRUE(write.wait());
    EXPECT_EQ(cacheName(fingerprint), fingerprint + "-epubbook.xhtml");
    EXPECT_EQ(wftest::readFile(file), wholePage("first"));
    EXPECT_EQ(doc->epubDoc()->bookCache(), wholePage("first"));
}

TEST_F(OpeningTest, APageCacheWriteOutlivesItsDocumentAndNeverNamesADroppedPage)
{
    const QString path = book("cover_none.epub");
    auto doc = open(path);
    ASSERT_NE(doc->epubDoc(), nullptr);
    const QString fingerprint = doc->fingerPrint();
    const QString file = cacheFolder() + "/" + fingerprint + "-epubbook.xhtml";
    CacheWriterGate gate;

    // Dropped while it is written: neither named nor left behind.
    {
        PendingWrite write(*doc, wholePage("stale"));
        ASSERT_TRUE(gate.writerArrived());
        wf::BookPageCache::dropBookCacheForFingerprint(fingerprint);
        gate.open();
        EXPECT_FALSE(write.wait());
        EXPECT_TRUE(cacheName(fingerprint).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(file));
        EXPECT_TRUE(doc->epubDoc()->bookCache().isEmpty());
    }
    // Dropped, then written anew before the first write ended: the new
    // page is the one named, and the old one does not come back over it.
    {
        PendingWrite stale(*doc, wholePage("stale"));
        ASSERT_TRUE(gate.writerArrived());
        wf::BookPageCache::dropBookCacheForFingerprint(fingerprint);
        PendingWrite fresh(*doc, wholePage("fresh"));
        gate.open(2);
        // Both land before the interface thread hears of either.
        QDeadlineTimer deadline(20000);
        while (wftest::readFile(file) != wholePage("fresh") && !deadline.hasExpired())
            QThread::msleep(5);
        ASSERT_TRUE(gate.writerArrived());
        EXPECT_FALSE(stale.wait());
        EXPECT_TRUE(fresh.wait());
        EXPECT_EQ(cacheName(fingerprint), fingerprint + "-epubbook.xhtml");
        EXPECT_EQ(wftest::readFile(file), wholePage("fresh"));
        EXPECT_EQ(doc->epubDoc()->bookCache(), wholePage("fresh"));
    }
    // The document goes while its page is written: nothing touches it, and
    // the whole page still serves the next opening.
    wf::BookPageCache::dropBookCacheForFingerprint(fingerprint);
    {
        PendingWrite write(*doc, wholePage("closed"));
        ASSERT_TRUE(gate.writerArrived());
        done(doc);
        gate.open();
        EXPECT_TRUE(write.wait());
        EXPECT_EQ(cacheName(fingerprint), fingerprint + "-epubbook.xhtml");
    }
    doc = open(path);
    ASSERT_NE(doc->epubDoc(), nullptr);
    EXPECT_EQ(doc->epubDoc()->bookCache(), wholePage("closed"));
}

TEST_F(OpeningTest, ACachedPageThatIsNotWholeIsDroppedAndMadeAnew)
{
    // What a cached page must look like to be used.
    const QByteArray whole = wholePage("text");
    struct Case {
        const char* what;
        QByteArray data;
        bool usable;
    } cases[] = {
        {"whole", whole, true},
        {"trailing white space", whole + "\n \r\n\t", true},
        {"upper case", QByteArray(whole).replace("</html>", "</HTML>").replace("wf_bookbody", "WF_BOOKBODY"), true},
        {"cut short", whole.left(whole.size() - 9), false},
        {"cut in the middle", whole.left(whole.size() / 2), false},
        {"no book body", QByteArray(whole).replace("wf_bookbody", "body_of_text"), false},
        {"empty", QByteArray(), false},
        {"white space only", "  \n", false},
        // What an older version cached of a page the web engine could not parse.
        {"error banner", QByteArray(whole).replace("<body>", "<body><parsererror>This page contains the following "
                                                             "errors:</parsererror>"),
         false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wf::BookPageCache::isUsableBookCache(c.data), c.usable) << c.what;

    // Opening a book whose cached page was cut off: the page is made from
    // the book, and the broken file and its name go.
    const QString path = book("cover_none.epub");
    auto doc = open(path);
    ASSERT_NE(doc->epubDoc(), nullptr);
    const QString fingerprint = doc->fingerPrint();
    ASSERT_TRUE(writeCache(*doc, whole));
    done(doc);
    const QString file = cacheFolder() + "/" + cacheName(fingerprint);
    ASSERT_TRUE(wftest::writeFile(file, whole.left(whole.size() - 20)));
    doc = open(path);
    ASSERT_NE(doc->epubDoc(), nullptr);
    EXPECT_TRUE(doc->epubDoc()->bookCache().isEmpty());
    EXPECT_FALSE(doc->epubDoc()->bookContent().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(cacheName(fingerprint).isEmpty());
    done(doc);

    // A page far larger than any the readers make is not read at all. It
    // ends like a whole page; only its size gives it away.
    doc = open(path);
    ASSERT_TRUE(writeCache(*doc, whole));
    done(doc);
    {
        QFile huge(file);
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_TRUE(huge.resize(wf::BookPageCache::kMaxBookCacheBytes + 1 - whole.size()));  // sparse
        ASSERT_TRUE(huge.seek(huge.size()));
        ASSERT_EQ(huge.write(whole), whole.size());
    }
    ASSERT_EQ(QFileInfo(file).size(), wf::BookPageCache::kMaxBookCacheBytes + 1);
    doc = open(path);
    ASSERT_NE(doc->epubDoc(), nullptr);
    EXPECT_TRUE(doc->epubDoc()->bookCache().isEmpty());
    EXPECT_FALSE(doc->epubDoc()->bookContent().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(cacheName(fingerprint).isEmpty());
}

TEST_F(OpeningTest, ABurstOfChangeNoticesIsLookedAtOnce)
{
    wftest::StandInReaders readers;
    const QString path = books + "/manual.pdf";
    ASSERT_TRUE(wftest::writeFile(path, "%PDF-1.4 first"));
    auto doc = std::make_unique<WrenfieldDoc>();
    std::atomic<int> looks{0};
    std::function<void()> duringLook;
    doc->setFingerprinter([&](const QString& file) {
        ++looks;
        if (duringLook)
            duringLook();
        return fingerprintOfFile(file);
    });
    const QUrl url = QUrl::fromLocalFile(path);
    doc->setFileURL(url);
    ASSERT_TRUE(doc->readFromURL(url, "com.adobe.pdf", nullptr));
    wf::IRealDocument* reader = doc->realDoc();

    // A file written in chunks: notices from the watcher's thread and from
    // others, one after the other.
    looks = 0;
    std::thread other([&] {
        for (int i = 0; i < 20; ++i)
            doc->presentedItemDidChange();
    });
    for (int i = 0; i < 20; ++i) {
        doc->presentedItemDidChange();
        QCoreApplication::processEvents();
    }
    other.join();
    EXPECT_FALSE(wftest::waitUntil([&] { return looks > 1; }, 1500));
    EXPECT_EQ(looks, 1);
    EXPECT_EQ(doc->realDoc(), reader);

    // While the file is looked at (a large file keeps the window live), a
    // look that comes due meanwhile is not started.
    looks = 0;
    duringLook = [&] {
        duringLook = nullptr;
        doc->reloadBookFromOutside();
    };
    doc->reloadBookFromOutside();
    EXPECT_EQ(looks, 1);
    EXPECT_FALSE(doc->inReloading());
}

TEST_F(OpeningTest, AnUnknownFingerprintIsNoChangedBook)
{
    const QString path = book("cover_none.epub");
    auto doc = open(path);
    ASSERT_NE(doc->epubDoc(), nullptr);
    const QString fingerprint = doc->fingerPrint();
    ASSERT_TRUE(writeCache(*doc, wholePage("kept")));
    const QString notes = doc->_noteFile();
    ASSERT_TRUE(wftest::writeFile(notes, "my notes"));
    doc->setPreference("over", "indexing");
    doc->setPreference(2.0, "ZoomFactor");
    doc->setPreference(12, "last path");
    done(doc);

    // The file can't be fingerprinted this time (being written, gone for a
    // moment): nothing of the book's is dropped.
    doc = std::make_unique<WrenfieldDoc>();
    doc->setFingerprinter([](const QString&) { return QString(); });
    const QUrl url = QUrl::fromLocalFile(path);
    doc->setFileURL(url);
    ASSERT_TRUE(doc->readFromURL(url, kEpubType, nullptr));
    ASSERT_NE(doc->epubDoc(), nullptr);
    EXPECT_EQ(doc->fingerPrint(), fingerprint);
    EXPECT_EQ(doc->epubDoc()->bookCache(), wholePage("kept"));
    EXPECT_EQ(cacheName(fingerprint), fingerprint + "-epubbook.xhtml");
    EXPECT_EQ(wftest::readFile(notes), "my notes");
    EXPECT_EQ(doc->getPreferenceWithKey("indexing"), QVariant("over"));
    EXPECT_EQ(doc->getPreferenceWithKey("ZoomFactor").toDouble(), 2.0);
    EXPECT_EQ(doc->getPreferenceWithKey("last path").toInt(), 12);
    EXPECT_EQ(Database::sharedDatabase()->articleFromBookId(doc->bookId())->fingerprint(), fingerprint);
    done(doc);

    // The same when the file's change is noticed while a PDF book is open.
    wftest::StandInReaders readers;
    const QString pdf = books + "/manual.pdf";
    ASSERT_TRUE(wftest::writeFile(pdf, "%PDF-1.4 first"));
    auto pdfDoc = open(pdf, "com.adobe.pdf");
    ASSERT_NE(pdfDoc->pdfDoc(), nullptr);
    wf::IRealDocument* reader = pdfDoc->realDoc();
    const QString pdfFingerprint = pdfDoc->fingerPrint();
    pdfDoc->setPreference("over", "indexing");
    pdfDoc->setPreference(3.0, "ZoomFactor");
    {
        QFile f(pdf);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    }
    pdfDoc->setFingerprinter([](const QString&) { return QString(); });
    pdfDoc->reloadBookFromOutside();
    EXPECT_EQ(pdfDoc->realDoc(), reader);
    EXPECT_EQ(pdfDoc->fingerPrint(), pdfFingerprint);
    EXPECT_EQ(pdfDoc->getPreferenceWithKey("indexing"), QVariant("over"));
    EXPECT_EQ(pdfDoc->getPreferenceWithKey("ZoomFactor").toDouble(), 3.0);
}

TEST_F(OpeningTest, TheBooksRecordLetsGoOfItsPreferencesOnlyOnceTheyAreWritten)
{
    const QString path = book("cover_none.epub");
    auto first = open(path);
    auto second = open(path);
    ASSERT_NE(first->epubDoc(), nullptr);
    ASSERT_NE(second->epubDoc(), nullptr);
    // One record per book in the process, whichever document asks.
    Article* record = first->article();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(second->article(), record);
    EXPECT_EQ(Database::sharedDatabase()->articleFromBookId(first->bookId()), record);

    // Values set and not yet written survive either document going.
    first->setPreference(2.0, "ZoomFactor");
    second->setPreference(7, "last path");
    first.reset();
    EXPECT_FALSE(record->hasLoadedFileInfo());
    EXPECT_EQ(second->getPreferenceWithKey("ZoomFactor").toDouble(), 2.0);
    EXPECT_EQ(second->getPreferenceWithKey("last path").toInt(), 7);
    second->setPreference("over", "indexing");
    second.reset();
    EXPECT_FALSE(record->hasLoadedFileInfo());
    const QVariantMap stored = xdg->defaults().objectForKey(record->preferencesKey()).toMap();
    EXPECT_EQ(stored.value("ZoomFactor").toDouble(), 2.0);
    EXPECT_EQ(stored.value("last path").toInt(), 7);
    EXPECT_EQ(stored.value("indexing"), QVariant("over"));
}

TEST_F(OpeningTest, ADroppedPageTakesItsStyleCacheAlong)
{
    const QString fingerprint = "0123456789abcdef0123456789abcdef";
    const QString other = "fedcba9876543210fedcba9876543210";
    const QString folder = cacheFolder();
    // With or without a page named, only the fingerprint's own style cache goes.
    for (bool named : {true, false}) {
        SCOPED_TRACE(named ? "named" : "not named");
        ASSERT_TRUE(wftest::writeFile(folder + "/" + fingerprint + ".css", "p{}"));
        ASSERT_TRUE(wftest::writeFile(folder + "/" + other + ".css", "p{}"));
        if (named) {
            ASSERT_TRUE(wftest::writeFile(folder + "/page.xhtml", wholePage("x")));
            wf::AppFolders::setBookInfoObject("page.xhtml", "BookCacheName", fingerprint);
        }
        wf::BookPageCache::dropBookCacheForFingerprint(fingerprint);
        EXPECT_FALSE(QFileInfo::exists(folder + "/" + fingerprint + ".css"));
        EXPECT_FALSE(QFileInfo::exists(folder + "/page.xhtml"));
        EXPECT_TRUE(QFileInfo::exists(folder + "/" + other + ".css"));
    }
    // A fingerprint that is no plain name reaches nothing outside the folder.
    const QString outside = QFileInfo(folder).absolutePath() + "/victim.css";
    ASSERT_TRUE(wftest::writeFile(outside, "keep"));
    wf::BookPageCache::dropBookCacheForFingerprint("../victim");
    EXPECT_TRUE(QFileInfo::exists(outside));

    // A book whose content changed loses the old style cache with its page.
    const QString path = book("epub2_ncx.epub", "book.epub");
    auto doc = open(path);
    ASSERT_NE(doc->epubDoc(), nullptr);
    ASSERT_FALSE(doc->epubDoc()->cssCache().isEmpty());
    const QString oldFingerprint = doc->fingerPrint();
    ASSERT_TRUE(writeCache(*doc, wholePage("old")));
    const QString oldCss = folder + "/" + oldFingerprint + ".css";
    ASSERT_TRUE(QFileInfo::exists(oldCss));
    done(doc);
    book("cover_none.epub", "book.epub");
    doc = open(path);
    ASSERT_NE(doc->epubDoc(), nullptr);
    EXPECT_NE(doc->fingerPrint(), oldFingerprint);
    EXPECT_FALSE(QFileInfo::exists(oldCss));
}

TEST_F(OpeningTest, OnlyAForcedSaveWritesTheBooksPreferencesOut)
{
    const QString path = book("cover_none.epub");
    auto doc = open(path);
    ASSERT_NE(doc->article(), nullptr);
    const QString key = doc->article()->preferencesKey();
    doc->setPreference(1.5, "ZoomFactor");
    doc->saveBookPreferences(false);
    EXPECT_FALSE(xdg->defaults().objectForKey(key).toMap().contains("ZoomFactor"));
    EXPECT_EQ(doc->getPreferenceWithKey("ZoomFactor").toDouble(), 1.5);
    doc->saveBookPreferences(true);
    EXPECT_EQ(xdg->defaults().objectForKey(key).toMap().value("ZoomFactor").toDouble(), 1.5);
}

// A book given at launch has its fingerprint and cached page read while the
// program starts. Opening it takes them, each once, and only while the book
// and its page are still the files that were read: a page written anew (or
// a book replaced) meanwhile is read afresh, never the older bytes.
TEST_F(OpeningTest, WhatWasReadAheadIsUsedOnlyWhileItsFilesAreTheOnesRead)
{
    const QString path = book("cover_none.epub");
    auto doc = open(path);
    ASSERT_NE(doc->epubDoc(), nullptr);
    const QString fingerprint = doc->fingerPrint();
    ASSERT_TRUE(writeCache(*doc, wholePage("read ahead")));
    done(doc);
    const QString page = cacheFolder() + "/" + cacheName(fingerprint);
    ASSERT_TRUE(QFileInfo::exists(page));

    // Given once, for the files read.
    wf::BookReadAhead::start(path);
    EXPECT_FALSE(wf::BookReadAhead::takeFingerprint(books + "/other.epub").isValid());
    QFuture<QString> ahead = wf::BookReadAhead::takeFingerprint(path);
    ASSERT_TRUE(ahead.isValid());
    EXPECT_EQ(ahead.result(), fingerprint);
    EXPECT_FALSE(wf::BookReadAhead::takeFingerprint(path).isValid());
    std::optional<wf::BookReadAhead::CachedPage> cached = wf::BookReadAhead::takeCachedPage(page);
    ASSERT_TRUE(cached);
    EXPECT_TRUE(cached->whole);
    EXPECT_EQ(cached->data, wholePage("read ahead"));
    EXPECT_FALSE(wf::BookReadAhead::takeCachedPage(page));

    // The page written anew (renamed over the old) after it was read
    // ahead, or written in place by another program (same size, later
    // time): the page on disk opens.
    doc = open(path);
    wf::BookReadAhead::start(path);
    QThreadPool::globalInstance()->waitForDone();
    ASSERT_TRUE(writeCache(*doc, wholePage("written since")));
    done(doc);
    doc = open(path);
    ASSERT_NE(doc->epubDoc(), nullptr);
    EXPECT_TRUE(doc->epubDoc()->bookCache().contains("written since"));
    done(doc);

    wf::BookReadAhead::start(path);
    QThreadPool::globalInstance()->waitForDone();
    {
        QFile file(cacheFolder() + "/" + cacheName(fingerprint));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        bytes.replace("written since", "WRITTEN SINCE");
        ASSERT_TRUE(file.seek(0));
        ASSERT_EQ(file.write(bytes), bytes.size());
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    }
    doc = open(path);
    ASSERT_NE(doc->epubDoc(), nullptr);
    EXPECT_TRUE(doc->epubDoc()->bookCache().contains("WRITTEN SINCE"));
    done(doc);

    // The book replaced by another after its fingerprint was read ahead:
    // the other book's fingerprint is the one taken.
    wf::BookReadAhead::start(path);
    QThreadPool::globalInstance()->waitForDone();
    const QString other = fingerprintOfFile(book("cover_image.epub", "cover_none.epub"));
    ASSERT_NE(other, fingerprint);
    doc = open(path);
    EXPECT_EQ(doc->fingerPrint(), other);
    done(doc);
    wf::BookReadAhead::discard();
}
