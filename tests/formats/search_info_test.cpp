/*
 * Checks how typed search text becomes an index query and a list of words to mark in the page. Two
 * tables pin the free functions case by case; the last test checks that a SearchInfo derives both
 * results from its text, and again after a replacement.
 */
#include "formats/search/SearchInfo.h"

#include <gtest/gtest.h>

using namespace wf;

TEST(SearchInfo, QueryOfTheUsersText)
{
    // A bare word of two or more letters gains stars on both sides, while one letter, a quoted
    // phrase or a word already starred at either end stays as typed. Only capital AND is an
    // operator here: "and" becomes "*and*".
    const struct {
        const char* text;
        const char* query;
    } cases[] = {
        {"cat dog", "*cat* *dog*"},
        {"a cat", "a *cat*"},
        {"cat AND dog", "*cat* AND *dog*"},
        {"cat and dog", "*cat* *and* *dog*"},
        {"cat* *dog", "cat* *dog"},
        {"\"black cat\" dog", "\"black cat\" *dog*"},
        {"(cat|dog)&!eel", "(*cat*|*dog*)&!*eel*"},
        // The word right before a quote stays as typed.
        {"abc\"def\"", "abc\"def\""},
        {"", ""},
        {"  ", "  "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(searchQueryFromString(QString::fromUtf8(c.text)), QString::fromUtf8(c.query)) << c.text;
}

TEST(SearchInfo, WordsToMark)
{
    // Single letters are dropped even inside quotes, and stars and operators are stripped.
    const struct {
        const char* text;
        QStringList words;
    } cases[] = {
        {"\"black cat\" x dog", {"black cat", "dog"}},
        {"cat AND dog OR NOT eel", {"cat", "dog", "eel"}},
        {"cat* *dog* (eel|owl)&!ant", {"cat", "dog", "eel", "owl", "ant"}},
        {"a b", {}},
        // Text directly before an opening quote is no word.
        {"abc\"def ghi\" jk", {"def ghi", "jk"}},
        {"\"x\"", {}},
        // A phrase still being typed is marked as it stands.
        {"cat \"black ca", {"cat", "black ca"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(searchWordsFromString(QString::fromUtf8(c.text)), c.words) << c.text;
}

TEST(SearchInfo, ReplacingFollowsTheText)
{
    SearchInfo info(QStringLiteral("river stone"), 3);
    EXPECT_EQ(info.processedString, QStringLiteral("*river* *stone*"));
    EXPECT_EQ(info.words, (QStringList{"river", "stone"}));
    EXPECT_EQ(info.options, 3u);
    info.replaceWithString(QStringLiteral("\"old mill\""));
    EXPECT_EQ(info.string, QStringLiteral("\"old mill\""));
    EXPECT_EQ(info.processedString, QStringLiteral("\"old mill\""));
    EXPECT_EQ(info.words, (QStringList{"old mill"}));
    // A null string must clear both results, leaving nothing of "old mill".
    info.replaceWithString(QString());
    EXPECT_TRUE(info.processedString.isEmpty());
    EXPECT_TRUE(info.words.isEmpty());
}
