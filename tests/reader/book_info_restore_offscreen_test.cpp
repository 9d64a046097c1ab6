// The book information sheet's Restore: the fields take what the book file
// says of itself again, a cover the user gave the book makes way for the
// file's own (deleted on OK, kept on Cancel), and a file that can't be read
// changes nothing.
#include "library/Article.h"
#include "platform/Notify.h"
#include "reader/MetaSheetController.h"
#include "shelf/ShelfBookMetadata.h"
#include "support/TestSupport.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// Makes the sample books anew for each test and a book whose title and author differ from those
// inside moby.epub, so that a restored value can be told from a kept one.
class BookInfoRestoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        xdg = std::make_unique<wftest::ScopedXdg>();
        books = xdg->root() + "/books";
        QProcess p;
        p.start("python3", {WF_SOURCE_DIR "/tests/fixtures/make_library_books.py", books});
        // A fatal failure here skips the test body, which would otherwise use a null book.
        // TearDown still runs, so it must not rely on the book.
        ASSERT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0);
        // The reader is static and outlives the fixture, so TearDown replaces it with an empty
        // one.
        MetaSheetController::setFileMetadataReader(&wf::readBookFileMetadata);
        book = new Article(QUrl::fromLocalFile(books + "/moby.epub").toString(), &owner);
        book->setItemId(5);
        book->setFileURL(QUrl::fromLocalFile(books + "/moby.epub"));
        book->setFingerprint(QStringLiteral("0123456789abcdef0123456789abcdef"));
        book->setTitle(QStringLiteral("My Whale"));
        book->setAuthor(QStringLiteral("Me"));
        wf::Notify::observe(&owner, QStringLiteral("CBookMetaChangedNotification"), nullptr,
                            [this](const wf::Notification& n) { notices.append(n.userInfo); });
    }
    void TearDown() override
    {
        // The observer's callback appends to notices, which is destroyed before owner because
        // members go in reverse order; removing the observer first keeps a late notice from
        // reaching a dead list.
        wf::Notify::removeObserver(&owner);
        MetaSheetController::setFileMetadataReader({});
        xdg.reset();
    }
    QVariantMap item() const { return {{"book", QVariant::fromValue<QObject*>(book)}, {"url", book->fileURL()}}; }
    // The cover is dark green to stand apart from the file's red one. Its folder is created first,
    // since QImage::save doesn't create folders.
    bool giveCustomCover()
    {
        QImage cover(40, 60, QImage::Format_RGB32);
        cover.fill(Qt::darkGreen);
        QDir().mkpath(QFileInfo(book->coverPath()).path());
        return cover.save(book->coverPath(), "PNG");
    }

    std::unique_ptr<wftest::ScopedXdg> xdg;
    QString books;
    QObject owner;
    Article* book = nullptr;
    QList<QVariantMap> notices;
};

} // namespace

TEST_F(BookInfoRestoreTest, RestoreTakesTheFilesOwnMetadataAndCoverBack)
{
    ASSERT_TRUE(giveCustomCover());
    // Cancel after Restore changes nothing.
    QPointer<MetaSheetController> cancelled = MetaSheetController::editBookMetaInfo(item(), nullptr);
    ASSERT_TRUE(cancelled && cancelled->restoreButton());
    cancelled->restoreButton()->click();
    EXPECT_EQ(cancelled->titleField()->text(), "Moby Dick");
    // The argument tells how the sheet ends: 0 cancels and 1 accepts. After 0 the restored title
    // stays behind in the field, the book and its cover file are as before, and no notice has gone
    // out.
    cancelled->dismissMetaSheet(0);
    EXPECT_EQ(book->bookTitle(), "My Whale");
    EXPECT_TRUE(QFileInfo::exists(book->coverPath()));
    EXPECT_TRUE(notices.isEmpty());

    QPointer<MetaSheetController> sheet = MetaSheetController::editBookMetaInfo(item(), nullptr);
    sheet->restoreMetaInfo();
    EXPECT_EQ(sheet->titleField()->text(), "Moby Dick");
    EXPECT_EQ(sheet->authorField()->text(), "Herman Melville");
    // The file's own red cover is in the well.
    const QImage shown = sheet->coverField()->coverImage();
    ASSERT_FALSE(shown.isNull());
    // The middle pixel is compared, so the size at which the cover is held doesn't matter.
    EXPECT_EQ(QColor(shown.pixel(shown.width() / 2, shown.height() / 2)), QColor(200, 30, 30));
    sheet->dismissMetaSheet(1);
    EXPECT_EQ(book->bookTitle(), "Moby Dick");
    EXPECT_EQ(book->author(), "Herman Melville");
    // The user's cover file goes only now, on acceptance; the cancelled sheet above left it in
    // place.
    EXPECT_FALSE(QFileInfo::exists(book->coverPath()));
    // Fatal because first() on an empty list is invalid. Exactly one notice is expected, and it
    // carries the new cover as an image.
    ASSERT_EQ(notices.size(), 1);
    EXPECT_FALSE(qvariant_cast<QImage>(notices.first().value("newcover")).isNull());
}

TEST_F(BookInfoRestoreTest, AFileThatCannotBeReadChangesNothing)
{
    // Replaces the address set in SetUp before the sheet is made, so both the item and the book
    // point at the unreadable file.
    book->setFileURL(QUrl::fromLocalFile(books + "/gone.epub"));
    QPointer<MetaSheetController> sheet = MetaSheetController::editBookMetaInfo(item(), nullptr);
    sheet->restoreMetaInfo();
    EXPECT_EQ(sheet->titleField()->text(), "My Whale");
    EXPECT_EQ(sheet->authorField()->text(), "Me");
    sheet->dismissMetaSheet(0);
    // Without a reader of files the sheet offers no Restore.
    MetaSheetController::setFileMetadataReader({});
    // A new sheet is needed, as the missing button is checked on one made after the reader was
    // taken away.
    QPointer<MetaSheetController> plain = MetaSheetController::editBookMetaInfo(item(), nullptr);
    EXPECT_EQ(plain->restoreButton(), nullptr);
    plain->dismissMetaSheet(0);
}
