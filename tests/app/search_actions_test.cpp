// The records of a book's search and find, and the rules of the search
// field: typing delays, the text around a hit, the library's search address.
#include <gtest/gtest.h>

#include "app/SearchAction.h"
#include "app/WrenfieldDocSearch.h"
#include "formats/CDestination.h"

TEST(SearchAction, HitPagesStepRoundTheBook)
{
    SearchAction action(QStringLiteral("\"old mill\" river a"));
    EXPECT_EQ(action.searchWords(), (QStringList{"old mill", "river"}));
    EXPECT_EQ(action.nextHitPage(0), SearchAction::kNotFound);
    EXPECT_EQ(action.previousHitPage(0), SearchAction::kNotFound);
    EXPECT_EQ(action.firstHitPage(), SearchAction::kNotFound);
    for (qint64 page : {9, 2, 5, 5, -1})
        action.addHitPage(page);
    EXPECT_TRUE(action.isHitPage(5));
    EXPECT_FALSE(action.isHitPage(-1));
    EXPECT_EQ(action.firstHitPage(), 2);
    const struct {
        qint64 from, next, previous;
    } steps[] = {{0, 2, 9}, {2, 5, 9}, {4, 5, 2}, {5, 9, 2}, {9, 2, 5}, {12, 2, 9}};
    for (const auto& s : steps) {
        EXPECT_EQ(action.nextHitPage(s.from), s.next) << s.from;
        EXPECT_EQ(action.previousHitPage(s.from), s.previous) << s.from;
    }
    // A new text takes its words; the same one keeps them.
    action.setSearchString(QStringLiteral("stone"));
    EXPECT_EQ(action.searchWords(), (QStringList{"stone"}));
}

TEST(FindAction, EnclosingQuotesGoAndTheLastTextIsKept)
{
    FindAction find;
    const struct {
        const char* typed;
        const char* text;
    } cases[] = {
        {"\"black cat\"", "black cat"},
        {"\"a\"", "a"},
        {"\"\"", "\"\""},
        {"\"open", "\"open"},
        {"tes", "tes"},
    };
    for (const auto& c : cases) {
        find.setSearchString(QString::fromUtf8(c.typed));
        EXPECT_EQ(find.searchString(), QString::fromUtf8(c.text)) << c.typed;
        EXPECT_EQ(find.searchWords(), QStringList{QString::fromUtf8(c.text)});
    }
    find.setSearchString(QStringLiteral("test"));
    EXPECT_EQ(find.lastSearchString(), QStringLiteral("tes"));
    find.setSearchString(QStringLiteral("test"));
    EXPECT_EQ(find.lastSearchString(), QStringLiteral("tes"));
}

TEST(BookSearchRules, TypingDelayShrinksAsTheTextGrows)
{
    EXPECT_EQ(WrenfieldDocSearch::typingDelayMs(QStringLiteral("a")), 3400);
    EXPECT_EQ(WrenfieldDocSearch::typingDelayMs(QStringLiteral("ab")), 2200);
    EXPECT_EQ(WrenfieldDocSearch::typingDelayMs(QStringLiteral("abc")), 1600);
    EXPECT_EQ(WrenfieldDocSearch::typingDelayMs(QStringLiteral("abcd")), 1300);
    EXPECT_EQ(WrenfieldDocSearch::typingDelayMs(QStringLiteral("a much longer text")), 1300);
}

TEST(BookSearchRules, TheTextAroundAHitIsCutToItsSentence)
{
    const struct {
        const char* text;
        QStringList words;
        const char* context;
    } cases[] = {
        {"he said: the quick fox. he ran", {"quick"}, "the quick fox."},
        // No stop: the partial first and last words go.
        {"ly the quick brown fox jum", {"quick"}, "the quick brown fox "},
        // From the first word found to the last one.
        {"x. one river and a stone; tail", {"stone", "river"}, "one river and a stone;"},
        // A full stop counts only before a space (or at the end).
        {"see fig.3 of the lantern here. more", {"lantern"}, "fig.3 of the lantern here."},
        {"a line\nthe lantern\nnext", {"LANTERN"}, "the lantern\n"},
        // A quotation round the words is part of their sentence; one
        // closed before them still ends it.
        {"x. it is called \"copyleft\" because it is. more", {"copyleft"},
         "it is called \"copyleft\" because it is."},
        {"x. a \"free, copyleft licence\" here. more", {"copyleft"}, "a \"free, copyleft licence\" here."},
        {"he said \"no\" and then copyleft came. x", {"copyleft"}, "and then copyleft came."},
        {"nothing of it here", {"river"}, "nothing of it here"},
        {"no words given", {}, "no words given"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WrenfieldDocSearch::contextAroundWords(QString::fromUtf8(c.text), c.words),
                  QString::fromUtf8(c.context))
            << c.text;
    EXPECT_TRUE(WrenfieldDocSearch::contextAroundWords(QString(), {QStringLiteral("x")}).isNull());
}

TEST(BookSearchRules, LibrarySearchAddressIsDecomposedAndEscaped)
{
    const QUrl url = WrenfieldDocSearch::librarySearchURL(QStringLiteral("café & ﬁsh"));
    EXPECT_EQ(url.scheme(), QStringLiteral("search"));
    EXPECT_EQ(url.host(), QStringLiteral("localhost"));
    EXPECT_EQ(url.query(), QStringLiteral("t=content"));
    EXPECT_EQ(url.path(QUrl::FullyDecoded), QStringLiteral("/cafe\u0301 & fish"));
}
