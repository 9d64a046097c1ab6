/*
 * Checks how page bookmarks move between memory, the library's database and thumbnail files. A
 * bookmark starts as an in-memory object with no id or article; createBookmark() fills in both and
 * writes the image, and readBookmarks() later rebuilds objects through a factory the caller passes
 * in. The book has to be in the library first, since a bookmark is tied to it by its URL. The
 * second test takes the thumbnail writer alone and looks at how it replaces an existing file.
 */
#include "LibraryTestSupport.h"

#include <QImage>
#include <QImageReader>

#include <unistd.h>

using libtest::LibraryTest;

namespace {

// The smallest bookmark the library can work with: plain fields behind the interface. The id stays
// 0 and the article null until the library sets them, so the test can see that createBookmark()
// did.
class TestBookmark : public LibraryBookmark {
public:
    TestBookmark(QString url, quint64 page, QString label, QString thumb)
        : m_url(std::move(url)), m_page(page), m_label(std::move(label)), m_thumb(std::move(thumb)) {}
    qint64 itemId() const override { return m_id; }
    void setItemId(qint64 id) override { m_id = id; }
    QString urlString() const override { return m_url; }
    Article* article() const override { return m_article; }
    void setArticle(Article* a) override { m_article = a; }
    QString label() const override { return m_label; }
    void setLabel(const QString& l) { m_label = l; }
    quint64 pageIndex() const override { return m_page; }
    QString timeStr() const override { return "2026-01-02 03:04:05"; }
    QString thumbPath() const override { return m_thumb; }

private:
    QString m_url;
    quint64 m_page;
    QString m_label;
    QString m_thumb;
    qint64 m_id = 0;
    Article* m_article = nullptr;
};

TEST_F(LibraryTest, PageBookmarksAreStoredWithWholeThumbnailsAndReadBack)
{
    Database* db = open();
    const QString path = book("marked.pdf");
    ASSERT_GT(db->createBook(url(path), {}), 0);
    const QString thumb = xdg->root() + "/thumb-1";
    // The URL carries a query that the book's stored URL lacks, and the bookmark must still find
    // its book. The label holds a quote and a comment sign, which would break a statement made by
    // pasting text together.
    TestBookmark bm(Database::storedURLString(url(path)) + "?applesecurityscope=1", 41, "it's p. 42'); --", thumb);
    QImage image(16, 12, QImage::Format_RGB32);
    image.fill(Qt::red);

    const qint64 id = db->createBookmark(&bm, image);
    ASSERT_GT(id, 0);
    EXPECT_EQ(bm.itemId(), id);
    ASSERT_TRUE(bm.article());
    EXPECT_EQ(bm.article()->fingerprint(), libtest::md5OfFile(path));
    QImageReader reader(thumb);
    EXPECT_EQ(reader.read().size(), QSize(16, 12));
    // The pattern would also match a temporary file left beside the thumbnail under a longer name.
    EXPECT_EQ(QDir(xdg->root()).entryList({"thumb-1*"}, QDir::Files), QStringList{"thumb-1"});

    bm.setLabel("renamed");
    db->updateBookmarkLabel(&bm);
    // The factory gets the article already looked up, so the URL comes from it.
    auto make = [this](Article* a, qint64 page, const QString& label) {
        auto b = std::make_unique<TestBookmark>(a->guid(), quint64(page), label, QString());
        b->setArticle(a);
        return b;
    };
    auto read = db->readBookmarks(make);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0]->itemId(), id);
    EXPECT_EQ(read[0]->pageIndex(), 41u);
    EXPECT_EQ(read[0]->label(), "renamed");

    // A bookmark of a book that left the library is not read.
    db->deleteArticle(bm.article()->itemId());
    EXPECT_TRUE(db->readBookmarks(make).empty());
    db->removeBookmark(&bm);
    EXPECT_FALSE(QFile::exists(thumb));
    EXPECT_EQ(scalar(db, "select count(*) from bookmarks_cloud"), "0");

    // Removing the bookmark deleted this thumbnail, so if the file exists after the refused call,
    // that call wrote it.
    TestBookmark stranger(QUrl::fromLocalFile(books + "/unknown.pdf").toString(), 0, "x", thumb);
    EXPECT_EQ(db->createBookmark(&stranger, image), 0);
    EXPECT_FALSE(QFile::exists(thumb));
}

// The thumbnail goes to a new file renamed over the old one: a second name
// of the old file keeps its bytes, where a write in place would change both.
TEST_F(LibraryTest, ThumbnailsReplaceTheOldFileWhole)
{
    const QString thumb = xdg->root() + "/thumb-2";
    const QString other = xdg->root() + "/thumb-2-link";
    ASSERT_TRUE(wftest::writeFile(thumb, "old thumbnail"));
    ASSERT_EQ(::link(QFile::encodeName(thumb).constData(), QFile::encodeName(other).constData()), 0);
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(Database::writeThumbnail(image, thumb));
    EXPECT_EQ(QImageReader(thumb).read().size(), QSize(8, 6));
    EXPECT_EQ(wftest::readFile(other), "old thumbnail");
}

} // namespace
