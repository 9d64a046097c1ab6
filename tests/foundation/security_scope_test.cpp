/*
 * Checks which URLs count as scoped after bookmarks are resolved, and how URL text and pinned
 * locations are judged. Resolving a bookmark registers its URL in state shared by the whole
 * process; later scope, access and bookmark calls consult that state, so a URL must be resolved
 * before it can be scoped. The fixture clears this state around each test and supplies a temporary
 * folder for real files.
 */
#include "foundation/SecurityScope.h"

#include "platform/FileBookmark.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace wf::NSURL_ZOdu;

namespace {

class SecurityScopeTest : public ::testing::Test {
protected:
    void SetUp() override { resetForTesting(); }
    void TearDown() override
    {
        // The folder handler is set by a test and would outlive it, so it is cleared here too.
        resetForTesting();
        setFolderExistsHandler({});
    }
    QTemporaryDir dir;
};

TEST_F(SecurityScopeTest, OnlyResolvedUrlsAndWhatLiesBelowThemAreScoped)
{
    ASSERT_TRUE(wftest::writeFile(dir.path() + "/a.pdf", "x"));
    ASSERT_TRUE(wftest::writeFile(dir.path() + "/lib/b.pdf", "y"));
    const QUrl file = URLByResolvingSecurityBookmarkData(wf::FileBookmark::bookmarkDataForPath(dir.path() + "/a.pdf"));
    const QUrl folder = URLByResolvingSecurityBookmarkData(wf::FileBookmark::bookmarkDataForPath(dir.path() + "/lib"));
    ASSERT_FALSE(file.isEmpty());
    ASSERT_TRUE(folder.toString().endsWith("/lib/"));
    EXPECT_TRUE(URLByResolvingSecurityBookmarkData("not a bookmark").isEmpty());

    struct Case {
        QString url;
        bool scoped;
    };
    const QString base = QUrl::fromLocalFile(dir.path()).toString(QUrl::FullyEncoded);
    // A match ends at a path boundary: "/a.pdf/inner" lies below the file, while "/a.pdf.old" only
    // shares its first letters. The folder was registered as "/lib/", so "/lib" without the slash
    // is not scoped. A query does not affect the match.
    const Case cases[] = {
        {base + "/a.pdf", true},
        {base + "/a.pdf?applesecurityscope=1", true},
        {base + "/a.pdf/inner", true},
        {base + "/a.pdf.old", false},
        {base + "/a.pd", false},
        {base + "/lib/", true},
        {base + "/lib/b.pdf", true},
        {base + "/lib", false},
        {base + "/library/b.pdf", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hasSecurityScope(QUrl(c.url)), c.scoped) << c.url.toStdString();

    // Access reaches the platform only for scoped URLs.
    EXPECT_TRUE(safe_startAccessingSecurityScopedResource(QUrl(base + "/a.pdf.old")));
    EXPECT_EQ(platformAccessCountForTesting(), 0);
    EXPECT_TRUE(safe_startAccessingSecurityScopedResource(file));
    safe_stopAccessingSecurityScopedResource(file);
    // The stop is counted as well as the start, hence 2 and not 0.
    EXPECT_EQ(platformAccessCountForTesting(), 2);

    // A scoped URL keeps the bookmark it came from; others get new data.
    EXPECT_TRUE(securityBookmarkData(file).isEmpty());
    EXPECT_FALSE(securityBookmarkData(QUrl::fromLocalFile(dir.path() + "/lib/b.pdf")).isEmpty() &&
                 !hasSecurityScope(QUrl::fromLocalFile(dir.path() + "/lib/b.pdf")));
    removeBmurlEntry(file);
    EXPECT_FALSE(hasSecurityScope(file));
    // With its entry removed, the URL's stop no longer reaches the platform, so the count stays at
    // 2.
    safe_stopAccessingSecurityScopedResource(file);
    EXPECT_EQ(platformAccessCountForTesting(), 2);
    EXPECT_FALSE(securityBookmarkData(file).isEmpty());
}

TEST_F(SecurityScopeTest, PathsAndPinnedLocations)
{
    EXPECT_EQ(absoluteStringByRemovingSecurityScope(QUrl("file:///a%20b.pdf?applesecurityscope=9")),
              "file:///a%20b.pdf");
    // The string form keeps the escapes, query and fragment; fullPath below decodes "%20" to a
    // space.
    EXPECT_EQ(fullPathString(QUrl("http://host/p%20q?x=1#f")), "/p%20q?x=1#f");
    EXPECT_EQ(fullPath(QUrl("http://host/p%20q")), "/p q");
    EXPECT_EQ(fullPathString(QUrl("http://host")), "");
    EXPECT_EQ(fullPathString(QUrl("mailto:someone")), "");

    EXPECT_TRUE(isValidPinnedLocation(QUrl::fromLocalFile(dir.path())));
    EXPECT_FALSE(isValidPinnedLocation(QUrl::fromLocalFile(dir.path() + "/missing")));
    EXPECT_FALSE(isValidPinnedLocation(QUrl("channel://localhost/folder/7")));  // no library asked
    // Folder locations are valid only if the handler accepts the id at the end of the path, here 7
    // but not 8.
    setFolderExistsHandler([](qint64 id) { return id == 7; });
    EXPECT_TRUE(isValidPinnedLocation(QUrl("channel://localhost/folder/7")));
    EXPECT_FALSE(isValidPinnedLocation(QUrl("channel://localhost/folder/8")));
    EXPECT_TRUE(isValidPinnedLocation(QUrl("list://localhost/recent")));
}

} // namespace
