#pragma once
// Small text helpers: HTML reduced to plain text for summaries and titles,
// HTML entities, white space, and URL-path pieces. Each stands alone and is a
// pure function of its arguments (the entity table is built once, guarded).
#include <QString>
#include <QStringView>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <cstdint>
#include <initializer_list>

#include "foundation/RegexKitLite.h"  // NSNotFound

namespace wf {

// The first index from `from` on of the unit c (an ASCII character); -1
// when there is none. Its byte is looked for with memchr over the text's
// bytes, which runs through long text faster than a search of units and
// costs less to start: merging a book's files looks for each of its tags.
qsizetype indexOfAscii(QStringView text, char c, qsizetype from = 0);

namespace NSString_ZOdu {

// Leading hexadecimal digits as an unsigned 32-bit value that wraps; 0 when
// there are none.
uint32_t hexValue(const QString& self);

// Text without tags, at most 600 UTF-16 units (never half a surrogate pair),
// entities decoded, trimmed. "<br>", "<p>" and "<div>" become line feeds.
QString stringByRemovingHTML(const QString& string);
// stringByRemovingHTML, then normalised.
QString summaryTextFromHTML(const QString& self);
// stringByRemovingHTML, then firstNonBlankLine.
QString titleTextFromHTML(const QString& self);

// Tabs, line feeds and carriage returns become spaces; runs of spaces
// collapse to one; leading spaces go; one trailing space may stay.
QString normalised(const QString& self);
// The first line holding something other than spaces and tabs, without its
// surrounding spaces and tabs; "" when there is none.
QString firstNonBlankLine(const QString& self);
// The trimmed text up to its first space.
QString firstWord(const QString& self);
// Without surrounding white space and line breaks.
QString trim(const QString& self);
bool isBlank(const QString& self);

// The first index from start on holding the character, or NSNotFound when
// start is at or past the last index. Only ASCII characters can be found.
qsizetype indexOfCharacterInString(const QString& self, char character, qsizetype start);
bool hasCharacter(const QString& self, char character);

// Cuts the last "/"-component, keeping an "http://" or "https://" prefix and
// ignoring one trailing "/"; unchanged when there is no "/" to cut at.
QString stringByDeletingLastURLComponent(const QString& self);
// self + "/" (unless self is empty or ends in "/") + component without one
// leading "/".
QString stringByAppendingURLComponent(const QString& self, const QString& component);

// Every UTF-16 unit above 127 as "&#N;".
QString stringByEscapingExtendedCharacters(const QString& self);
// Every entity decoded through mapEntityToString; an entity ends at the
// first character that cannot belong to it. The result is trimmed.
QString stringByUnescapingExtendedCharacters(const QString& self);
// The text of one entity, given its name without "&" and ";": "#65" and
// "#x41" give "A" (a value of 32 or less gives a space, code points beyond
// U+FFFF a surrogate pair, invalid ones U+FFFD); named entities from a fixed
// table; an unknown name gives "&name;" back.
QString mapEntityToString(const QString& entity);

// Every ".", "/", "?" and "*" replaced with "_".
QString convertStringToValidPath(const QString& self);
// The host of self read as a URL; self when it is no URL or has no host.
QString baseURL(const QString& self);
// Case-insensitive comparison with numbers compared by value: -1, 0 or 1.
int numericCompare(const QString& self, const QString& string);

} // namespace NSString_ZOdu

namespace NSArray_ZOdu {

// Index of the first element equal to string, or NSNotFound.
qsizetype indexOfStringInArray(const QStringList& self, const QString& string);
// The first object as it is; each further object added, or, when it is a
// list, its elements added in order.
QVariantList arrayByExpandingAllArrayObjects(std::initializer_list<QVariant> objects);

} // namespace NSArray_ZOdu

} // namespace wf
