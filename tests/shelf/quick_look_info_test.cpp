// The quick-look information of a book file: its kind by extension, the
// handle it keeps open, and what it reads of the book (EPUB authors without
// their role, a MOBI date cut to the day); unknown and unreadable files.
#include <gtest/gtest.h>

#include <QFile>

#include "formats/fb2_fixtures.h"
#include "formats/mobi_fixtures.h"
#include "formats/BookFormats.h"
#include "shelf/QLInfo.h"
#include "support/TestEpubs.h"
#include "support/TestSupport.h"

using wf::QLInfo;

TEST(QLInfo, EpubAuthorsLoseTheirRoleAndWhatFollowsAParenthesis)
{
    const struct {
        const char* creator;
        const char* author;
    } cases[] = {
        {"aut: Jane Doe (editor)", " Jane Doe "},
        {"Author: Ann Reader", " Ann Reader"},
        {"AUT:Bo", "Bo"},
        {"Illustrator: Cy Twombly", "Cy Twombly"},
        {"Plain Name", "Plain Name"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QLInfo::epubAuthorName(QString::fromUtf8(c.creator)), QString::fromUtf8(c.author)) << c.creator;
}

TEST(QLInfo, OpensEachKindOnceAndKeepsItsHandle)
{
    wftest::ScopedXdg xdg;
    const QString azw3 = xdg.root() + "/book.AZW3";
    ASSERT_TRUE(QFile::copy(mobitest::fixture("plain_utf8.mobi"), azw3));
    const QString epub = xdg.root() + "/three.epub";
    ASSERT_TRUE(wftest::writeEpubBook(epub));

    std::unique_ptr<QLInfo> mobi = QLInfo::initWithURL(QUrl::fromLocalFile(azw3));
    ASSERT_NE(mobi, nullptr);
    EXPECT_EQ(mobi->docType(), QLInfo::MOBI);
    EXPECT_EQ(mobi->ext(), "mobi");
    EXPECT_NE(mobi->mobiHandle(), nullptr);
    EXPECT_EQ(mobi->title, QStringLiteral("Fixture é"));
    EXPECT_FALSE(mobi->author.isEmpty());
    EXPECT_LE(mobi->publishDate.size(), 10);

    std::unique_ptr<QLInfo> fb2 = QLInfo::initWithURL(QUrl::fromLocalFile(fb2test::fixture("utf8.fb2")));
    ASSERT_NE(fb2, nullptr);
    EXPECT_EQ(fb2->docType(), QLInfo::FB2);
    EXPECT_NE(fb2->fb2Handle(), nullptr);
    EXPECT_EQ(fb2->title, "A Test Book");

    std::unique_ptr<QLInfo> book = QLInfo::initWithURL(QUrl::fromLocalFile(epub));
    ASSERT_NE(book, nullptr);
    EXPECT_NE(book->epubHandle(), nullptr);
    EXPECT_FALSE(book->title.isEmpty());

    // A comic says nothing of itself; a broken file leaves every field
    // null; an extension the library does not read gives no object.
    std::unique_ptr<QLInfo> comic = QLInfo::initWithURL(QUrl::fromLocalFile(xdg.root() + "/pages.cbz"));
    ASSERT_NE(comic, nullptr);
    EXPECT_EQ(comic->docType(), QLInfo::Comic);
    EXPECT_TRUE(comic->metadata().isEmpty());
    ASSERT_TRUE(wftest::writeFile(xdg.root() + "/broken.fb2", "not a book"));
    std::unique_ptr<QLInfo> broken = QLInfo::initWithURL(QUrl::fromLocalFile(xdg.root() + "/broken.fb2"));
    ASSERT_NE(broken, nullptr);
    EXPECT_TRUE(broken->metadata().isEmpty());
    EXPECT_EQ(QLInfo::initWithURL(QUrl::fromLocalFile(xdg.root() + "/notes.txt")), nullptr);
}

TEST(QLInfo, TheKindOfAFileIsItsFormatsFromTheOneListOfFormats)
{
    wftest::ScopedXdg xdg;
    // Every comic archive of the list, whatever the case of its extension.
    for (const char* name : {"a.cbz", "b.cbr", "c.cb7", "d.CBT"}) {
        std::unique_ptr<QLInfo> comic = QLInfo::initWithURL(QUrl::fromLocalFile(xdg.root() + "/" + name));
        ASSERT_NE(comic, nullptr) << name;
        EXPECT_EQ(comic->docType(), QLInfo::Comic) << name;
    }
    for (const char* name : {"e.azw", "f.prc"}) {
        std::unique_ptr<QLInfo> mobi = QLInfo::initWithURL(QUrl::fromLocalFile(xdg.root() + "/" + name));
        ASSERT_NE(mobi, nullptr) << name;
        EXPECT_EQ(mobi->docType(), QLInfo::MOBI) << name;
        EXPECT_EQ(mobi->ext(), "mobi");
    }
    // A format taken off the list is no book here either.
    const QList<wf::BookFormat> saved = wf::BookFormats::allFormats();
    wf::BookFormats::unregisterFormat("FB2");
    EXPECT_EQ(QLInfo::initWithURL(QUrl::fromLocalFile(fb2test::fixture("utf8.fb2"))), nullptr);
    wf::BookFormats::restoreFormats(saved);
    EXPECT_NE(QLInfo::initWithURL(QUrl::fromLocalFile(fb2test::fixture("utf8.fb2"))), nullptr);
}
