/*
 * Offers matching, splitting, collecting, dictionaries, replacing and enumeration by regular
 * expression on QString, all through a few shared runners. An operation resolves its range, gets
 * the compiled pattern from the cache, and sets up a matcher of its own over that range in a
 * Search; the runner then walks the matches and gathers ranges, which become strings at the end or
 * just before a callback. Wrong arguments raise a RegexException, while patterns that do not
 * compile and ICU failures fill the optional RegexError and give an empty, false or -1 result. The
 * short overloads only add default options, range and capture. The in-place replacements at the
 * end reuse the same runners and then write the result back into the caller's string.
 */
#include "foundation/RegexKitLite.h"
#include "foundation/RegexEngine.h"

#include <QHash>
#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>

#include <unicode/parseerr.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

namespace wf {

// m_what is made from the member m_reason, because the parameter has been moved from by then. This
// needs m_reason to be declared before m_what.
RegexException::RegexException(QString name, QString reason, QVariantMap userInfo)
    : m_name(std::move(name)), m_reason(std::move(reason)), m_userInfo(std::move(userInfo)),
      m_what(m_reason.toUtf8())
{
}

namespace {

using namespace regex_detail;

// ---- one operation's matcher over the searched range ------------------------------

// Resolves a length of NSUIntegerMax to "up to the end" and checks bounds.
NSRange resolveRange(const QString& subject, NSRange range, const Caller& caller)
{
    // ICU counts in 32-bit integers, so longer texts are refused before any offset is narrowed.
    const qsizetype length = subject.size();
    if (length >= kIntMax)
        raise(NSRangeException, caller, QStringLiteral("String length exceeds INT_MAX."));
    // A location equal to the length is allowed: it is the empty range at the end of the text.
    if (range.location < 0 || range.location > length)
        raise(NSRangeException, caller, QStringLiteral("Range or index out of bounds."));
    // For a text of 10 characters, location 4 with length NSUIntegerMax becomes length 6.
    if (range.length == NSUIntegerMax)
        range.length = length - range.location;
    // The length is compared with what is left after location instead of adding the two, so a huge
    // length cannot overflow the sum.
    if (range.length < 0 || range.length > length - range.location)
        raise(NSRangeException, caller, QStringLiteral("Range or index out of bounds."));
    return range;
}

// The subject is held by value, so a caller (or a callback) that changes its
// own string meanwhile cannot pull the characters from under the matcher.
// ICU sees the searched range only, as if it were the whole text: anchors
// match at its ends, and every offset ICU answers is shifted back here.
struct Search {
    // Must not change once beginSearch has run, since text points into its characters.
    QString subject;
    NSRange range;
    // Holds a share of the pattern, so the pattern outlives an eviction from the cache for as long
    // as the search lasts.
    CompiledRegex compiled;
    // An alias without characters of its own. The matcher keeps a reference to this object, so a
    // Search must stay where it is after beginSearch.
    icu::UnicodeString text;
    // Declared last and so destroyed first, while the text and the pattern it refers to still
    // exist.
    std::unique_ptr<icu::RegexMatcher> matcher;

    NSRange groupRange(int group, UErrorCode& status) const
    {
        // ICU answers -1 for a group that took no part in the match, which becomes
        // NSNotFoundRange. Otherwise the offsets are shifted: with a range starting at 10, a group
        // from 2 to 5 gives location 12 and length 3. A failed status gives NSNotFoundRange as
        // well, so callers look at status to tell the two apart.
        const int64_t s = matcher->start64(group, status);
        const int64_t e = matcher->end64(group, status);
        if (U_FAILURE(status) || s < 0)
            return NSNotFoundRange;
        return NSRange{range.location + static_cast<qsizetype>(s), static_cast<qsizetype>(e - s)};
    }
};

// Prepares everything up to the first find. ctx receives pointers to regex and to search.subject,
// so both must live as long as ctx is used. A bad range raises; a pattern that does not compile or
// a matcher that cannot be set up fills error and answers false.
bool beginSearch(Search& search, const QString& regex, RKLRegexOptions options, const QString& subject,
                 NSRange range, const Caller& caller, RegexError* error, ErrorContext& ctx)
{
    // A null subject is searched as an empty one, so a pattern that matches empty text can still
    // match.
    search.subject = subject.isNull() ? QString(QLatin1String("")) : subject;
    ctx.regex = &regex;
    ctx.options = options;
    ctx.subject = &search.subject;
    ctx.hasRange = true;
    ctx.range = range;
    search.range = resolveRange(search.subject, range, caller);
    // Errors from here on report the resolved range, with a real length in place of NSUIntegerMax.
    ctx.range = search.range;
    if (!compiledRegex(regex, options, caller, error, ctx, &search.compiled))
        return false;
    // The alias is made from the copy in search, not from the caller's string, which may change
    // while a callback runs.
    search.text = aliasOf(search.subject, search.range.location, search.range.length);
    UErrorCode status = U_ZERO_ERROR;
    // The pattern is shared between threads, but a matcher holds the position and groups of one
    // search, so each search makes its own.
    search.matcher.reset(search.compiled.pattern->matcher(status));
    if (U_FAILURE(status) || !search.matcher) {
        fillError(error, U_FAILURE(status) ? status : U_MEMORY_ALLOCATION_ERROR, kUnexpectedErrorText, ctx);
        return false;
    }
    search.matcher->reset(search.text);
    // Book text is hostile: a pattern that backtracks badly on some text
    // (long runs of spaces in an unclosed tag, say) must not take quadratic
    // time. ICU counts its work in units of 10000 steps; allow a fixed
    // amount plus 100 steps per character searched, far above what a sane
    // search needs, and let the operation fail with U_REGEX_TIME_OUT beyond.
    const qsizetype limit = kTimeLimitBase + search.range.length / kTimeLimitCharsPerUnit;
    // A range of 50000 characters gets 1000 + 50000 / 100 = 1500 units. The limit has to be set
    // before the first find.
    search.matcher->setTimeLimit(static_cast<int32_t>(std::min<qsizetype>(limit, kIntMax)), status);
    if (U_FAILURE(status)) {
        fillError(error, status, kUnexpectedErrorText, ctx);
        return false;
    }
    return true;
}

// Capture 0 is the whole match, so a pattern with two groups takes 0, 1 and 2. The check can only
// come after compiling, when the number of groups is known.
void checkCapture(qsizetype capture, const CompiledRegex& compiled, const Caller& caller)
{
    if (capture < 0 || capture > compiled.captureCount)
        raise(NSInvalidArgumentException, caller, QStringLiteral("The capture argument is not valid."));
}

// Every match of the search, in order. ICU moves on after an empty match by
// one whole code point, so no match starts inside a surrogate pair. Answers
// false on an ICU failure (a backtracking limit, say).
template <typename OnMatch>
bool forEachMatch(Search& search, UErrorCode& status, OnMatch onMatch)
{
    while (search.matcher->find(status)) {
        if (U_FAILURE(status))
            return false;
        // A callback that returns false ends the walk but does not by itself mean failure.
        if (!onMatch())
            break;
    }
    // The status decides: a callback that stopped by choice gives true, one that stopped after an
    // ICU call failed gives false. The same test catches a find that ended on an error instead of
    // on the end of the text.
    return U_SUCCESS(status);
}

// ---- collecting ranges -------------------------------------------------------------

enum class Collect { Split, Captures, Capture };

// Ranges of the pieces (split), of every match with its captures, or of one
// capture per match. maxMatches 0 = all.
bool collectRanges(Search& search, Collect kind, qsizetype capture, qsizetype maxMatches,
                   std::vector<NSRange>& out, UErrorCode& status)
{
    // Results go into one flat list. Captures adds groups + 1 ranges per match; Split adds the
    // piece before the separator and then the separator's groups, and at last the remaining piece
    // alone. Splitting "a,b" by "(,)" gives {0,1}, {1,1}, {2,1}.
    const int groups = static_cast<int>(search.compiled.captureCount);
    qsizetype pieceStart = search.range.location;
    qsizetype matches = 0;
    const bool ok = forEachMatch(search, status, [&]() {
        if (kind == Collect::Split) {
            // The ranges from groupRange are already offsets into the whole subject, as pieceStart
            // is, so they can be compared and subtracted directly.
            const NSRange whole = search.groupRange(0, status);
            // An empty separator right where the piece starts would only
            // produce an empty piece.
            if (whole.length == 0 && whole.location == pieceStart)
                return true;
            out.push_back(NSRange{pieceStart, whole.location - pieceStart});
            for (int g = 1; g <= groups; ++g)
                out.push_back(search.groupRange(g, status));
            // The next piece begins behind the separator. If nothing matches, pieceStart stays at
            // the start of the range and the whole range becomes the one piece.
            pieceStart = whole.end();
        } else if (kind == Collect::Captures) {
            for (int g = 0; g <= groups; ++g)
                out.push_back(search.groupRange(g, status));
        } else {
            // One range is added even where the group took no part, so the n-th range belongs to
            // the n-th match.
            out.push_back(search.groupRange(static_cast<int>(capture), status));
        }
        ++matches;
        // A failure inside groupRange stops the walk here; forEachMatch then answers false from
        // the same status.
        return U_SUCCESS(status) && (maxMatches == 0 || matches < maxMatches);
    });
    if (!ok)
        return false;
    if (kind == Collect::Split) {
        // Text is left after the last separator, so the last piece is not empty and nothing needs
        // trimming.
        if (pieceStart < search.range.end()) {
            out.push_back(NSRange{pieceStart, search.range.end() - pieceStart});
        } else {
            // Trailing empty pieces are left out; all separators give nothing.
            const size_t stride = static_cast<size_t>(groups) + 1;
            // Becomes the size up to and including the last piece with text, together with its
            // separator's groups. "a,," split by "," collects {0,1} and {2,0}; only the first has
            // a length, so keep is 1 and the result is "a". Empty pieces before that point stay:
            // ",a" gives "" and "a".
            size_t keep = 0;
            for (size_t i = 0; i < out.size(); i += stride) {
                if (out[i].length > 0)
                    keep = i + stride;
            }
            out.resize(keep);
        }
    }
    return true;
}

// Takes offsets into the whole subject. A group that took no part and one that matched nothing
// both give an empty string that is not null; callers that need the difference look at the range.
QString substring(const Search& search, NSRange r)
{
    if (r.length == 0 || r.location == NSNotFound)
        return QString(QLatin1String(""));
    return search.subject.mid(r.location, r.length);
}

QStringList stringsOf(const Search& search, const std::vector<NSRange>& ranges, size_t from = 0,
                      size_t count = static_cast<size_t>(-1))
{
    QStringList list;
    // The default count stands for everything and then ignores from; otherwise the slice is cut at
    // the end of the list.
    const size_t end = std::min(ranges.size(), count == static_cast<size_t>(-1) ? ranges.size() : from + count);
    // from may lie beyond end, so the smaller of the two is taken off to keep the reserved size
    // from going negative.
    list.reserve(static_cast<qsizetype>(end - std::min(from, end)));
    for (size_t i = from; i < end; ++i)
        list.append(substring(search, ranges[i]));
    return list;
}

// Runs one collecting operation; answers false when it produced no result.
bool runCollect(Search& search, const QString& regex, RKLRegexOptions options, const QString& subject,
                NSRange range, const Caller& caller, RegexError* error, Collect kind, qsizetype capture,
                qsizetype maxMatches, std::vector<NSRange>& out)
{
    // The public functions that call this hold a TimedCall too. Only the outermost one counts, so
    // such a call adds one to the totals.
    TimedCall timed;
    // Cleared first, so an error object reused from an earlier call is empty after a success.
    if (error)
        *error = RegexError{};
    ErrorContext ctx;
    if (!beginSearch(search, regex, options, subject, range, caller, error, ctx))
        return false;
    // Raises for a bad capture even if the pattern would match nowhere; a pattern that does not
    // compile has already been reported through error by then.
    if (kind == Collect::Capture)
        checkCapture(capture, search.compiled, caller);
    UErrorCode status = U_ZERO_ERROR;
    // out may already hold ranges of earlier matches when this fails, so a false answer means that
    // out must not be used.
    if (!collectRanges(search, kind, capture, maxMatches, out, status)) {
        fillError(error, status, kUnexpectedErrorText, ctx);
        return false;
    }
    return true;
}

// ---- dictionaries ----------------------------------------------------------------------

struct KeyCapture {
    // The dictionary key under which the text of the group is stored.
    QString key;
    int capture;
};

std::vector<KeyCapture> keyList(const RKLKeysAndCaptures& pairs)
{
    std::vector<KeyCapture> keys;
    for (const auto& [key, capture] : pairs) {
        // Pairs beyond the first kMaxKeys, which is 62, are ignored without an error.
        if (static_cast<qsizetype>(keys.size()) == kMaxKeys)
            break;
        keys.push_back(KeyCapture{key, capture});
    }
    return keys;
}

// The form with two parallel lists: keys[i] belongs to captures[i]. Both must hold at least count
// entries and may hold more; a count of 0 gives no keys.
std::vector<KeyCapture> keyList(const QStringList& keys, const std::vector<int>& captures, qsizetype count,
                                const Caller& caller)
{
    if (count < 0 || keys.size() < count)
        raise(NSInvalidArgumentException, caller, QStringLiteral("The keys argument is NULL."));
    if (static_cast<qsizetype>(captures.size()) < count)
        raise(NSInvalidArgumentException, caller, QStringLiteral("The captures argument is NULL."));
    std::vector<KeyCapture> list;
    for (qsizetype i = 0; i < count && i < kMaxKeys; ++i)
        list.push_back(KeyCapture{keys.at(i), captures[static_cast<size_t>(i)]});
    return list;
}

// Checks all pairs before any match is looked at, so a wrong pair raises even where nothing
// matches. After it, each capture is a valid index into the ranges of one match.
void checkKeys(const std::vector<KeyCapture>& keys, const CompiledRegex& compiled, const Caller& caller)
{
    const auto n = static_cast<qulonglong>(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        // Only a null key is refused; an empty one is accepted. The message counts keys from 1.
        if (keys[i].key.isNull())
            raise(NSInvalidArgumentException, caller,
                  QStringLiteral("The capture key (key %1 of %2) is NULL.").arg(i + 1).arg(n));
        // The key is filled in last, so a "%" sequence inside it is not taken for the place of a
        // later value.
        if (keys[i].capture < 0 || keys[i].capture > compiled.captureCount)
            raise(NSInvalidArgumentException, caller,
                  QStringLiteral("The capture argument %1 (capture %2 of %3) for key '%4' is not valid.")
                      .arg(keys[i].capture)
                      .arg(i + 1)
                      .arg(n)
                      .arg(keys[i].key));
    }
}

// One dictionary per match, from the ranges of all its groups.
bool runDictionaries(const QString& self, const QString& regex, RKLRegexOptions options, NSRange range,
                     RegexError* error, const std::vector<KeyCapture>& keys, const Caller& caller,
                     qsizetype maxMatches, QList<QMap<QString, QString>>& out)
{
    // The time covers building the dictionaries as well as the matching.
    TimedCall timed;
    if (error)
        *error = RegexError{};
    Search search;
    ErrorContext ctx;
    if (!beginSearch(search, regex, options, self, range, caller, error, ctx))
        return false;
    // Needs the group count, so it has to follow beginSearch.
    checkKeys(keys, search.compiled, caller);
    std::vector<NSRange> ranges;
    UErrorCode status = U_ZERO_ERROR;
    if (!collectRanges(search, Collect::Captures, 0, maxMatches, ranges, status)) {
        fillError(error, status, kUnexpectedErrorText, ctx);
        return false;
    }
    // Each match fills captureCount + 1 ranges. With two groups the stride is 3, and group 2 of
    // the second match is at 3 + 2 = 5.
    const size_t stride = static_cast<size_t>(search.compiled.captureCount) + 1;
    for (size_t m = 0; m + stride <= ranges.size(); m += stride) {
        QMap<QString, QString> dict;
        for (const KeyCapture& k : keys) {
            const NSRange r = ranges[m + static_cast<size_t>(k.capture)];
            // A group that took no part leaves its key out, while a group that matched empty text
            // stores "". If two pairs share a key, the later one whose group took part wins.
            if (r.location != NSNotFound)
                dict.insert(k.key, substring(search, r));
        }
        // Added even when it is empty, so the dictionaries keep the order and number of the
        // matches.
        out.append(dict);
    }
    return true;
}

// ---- replacing --------------------------------------------------------------------------

// The replaced text of the searched range and the count; count -1 on failure.
struct Replaced {
    // Stays null on failure. After a success it is never null, even if the result is empty.
    QString text;
    // -1 is a failure, 0 a search without a match.
    qsizetype count = -1;
};

// Replaces every match by an ICU template and returns the new text of the searched range only;
// text outside the range is not part of the result.
Replaced runReplace(const QString& self, const QString& regex, const QString& replacement,
                    RKLRegexOptions options, NSRange range, RegexError* error, const Caller& caller)
{
    TimedCall timed;
    if (error)
        *error = RegexError{};
    // Checked before the search starts, so a null replacement raises whether or not anything
    // matches.
    if (replacement.isNull())
        raise(NSInvalidArgumentException, caller, QStringLiteral("The replacement string argument is NULL."));
    if (replacement.size() >= kIntMax)
        raise(NSRangeException, caller, QStringLiteral("Replacement string length exceeds INT_MAX."));
    Search search;
    ErrorContext ctx;
    ctx.isReplace = true;
    ctx.replacement = &replacement;
    Replaced result;
    if (!beginSearch(search, regex, options, self, range, caller, error, ctx))
        return result;
    // A rough estimate from the sizes of the range and the replacement refuses oversized work
    // early. The real length is checked once the text is built.
    if (search.range.length / 2 + replacement.size() * 2 >= kIntMax)
        raise(NSRangeException, caller, QStringLiteral("Replacement string length exceeds INT_MAX."));

    // ICU reads this as a template: "$1" stands for the text of group 1, and a backslash makes the
    // next character literal.
    const icu::UnicodeString templ = aliasOf(replacement);
    icu::UnicodeString out;
    qsizetype count = 0;
    UErrorCode status = U_ZERO_ERROR;
    const bool ok = forEachMatch(search, status, [&]() {
        // Appends the text between the previous match and this one, then the expanded template.
        // ICU remembers where it stopped, so the matches must be handled in order.
        search.matcher->appendReplacement(out, templ, status);
        ++count;
        // An ICU string that could not get memory turns bogus without touching the status, so the
        // failure is carried over by hand.
        if (out.isBogus())
            status = U_MEMORY_ALLOCATION_ERROR;
        return U_SUCCESS(status);
    });
    if (!ok) {
        const QString replacedSoFar = fromUnicode(out);
        // Points at a local, so the error has to be filled before this block ends. The report then
        // holds the text built up to the failure.
        ctx.replaced = &replacedSoFar;
        fillError(error, status, kUnexpectedErrorText, ctx);
        return result;
    }
    if (count == 0) {
        // Nothing matched: the searched range is returned as it was, and the count of 0 tells
        // callers that nothing needs to be written back.
        result.text = search.subject.mid(search.range.location, search.range.length);
        if (result.text.isNull())
            result.text = QString(QLatin1String(""));
        result.count = 0;
        return result;
    }
    // Adds the text behind the last match up to the end of the searched range.
    search.matcher->appendTail(out);
    if (out.isBogus() || out.length() >= kIntMax - 4) {
        fillError(error, U_MEMORY_ALLOCATION_ERROR, kUnexpectedErrorText, ctx);
        return result;
    }
    // Copied out of the ICU string, which is gone after the return; an empty result is kept apart
    // from the null text of a failure.
    result.text = out.isEmpty() ? QString(QLatin1String("")) : fromUnicode(out);
    result.count = count;
    return result;
}

// ---- enumeration ----------------------------------------------------------------------------

void checkEnumerationOptions(RKLRegexEnumerationOptions options, const Caller& caller)
{
    // Any bit outside the known options raises, before the pattern is even compiled.
    if (options & ~kValidEnumerationOptions)
        raise(NSInvalidArgumentException, caller,
              QStringLiteral("The RKLRegexEnumerationOptions argument is not valid."));
}

bool enumerationOptionsUsable(RKLRegexEnumerationOptions options)
{
    // Asking for strings that are both fast and not required makes no sense.
    const RKLRegexEnumerationOptions both =
        RKLRegexEnumerationCapturedStringsNotRequired | RKLRegexEnumerationFastCapturedStringsXXX;
    // Either option alone is accepted; only both bits together are refused.
    return (options & both) != both;
}

// The strings handed to a callback for one set of ranges.
void prepareStrings(const Search& search, const NSRange* ranges, qsizetype count,
                    RKLRegexEnumerationOptions options, std::vector<QString>& strings)
{
    // The strings are made anew for each call of the block, so what a block does to them does not
    // reach the next match. Without captured strings the array keeps its size but holds null
    // strings, and the block works from the ranges.
    strings.assign(static_cast<size_t>(count), QString());
    if (options & RKLRegexEnumerationCapturedStringsNotRequired)
        return;
    for (qsizetype i = 0; i < count; ++i)
        strings[static_cast<size_t>(i)] = substring(search, ranges[i]);
}

// Calls block once per match (or per piece); answers false on failure. The
// matcher is this call's own, and no lock is held, so the block may use the
// engine again.
bool runEnumeration(const QString& self, const QString& regex, RKLRegexOptions options, NSRange range,
                    RegexError* error, RKLRegexEnumerationOptions enumerationOptions, bool split,
                    const RKLMatchEnumerationBlock& block, const Caller& caller)
{
    // The time of the block is included, and engine calls made inside the block on this thread are
    // not counted separately.
    TimedCall timed;
    if (error)
        *error = RegexError{};
    checkEnumerationOptions(enumerationOptions, caller);
    Search search;
    ErrorContext ctx;
    ctx.isEnumeration = true;
    ctx.enumerationOptions = enumerationOptions;
    if (!beginSearch(search, regex, options, self, range, caller, error, ctx))
        return false;
    // Tested after beginSearch, so a bad range or a pattern that does not compile is reported
    // first.
    if (!enumerationOptionsUsable(enumerationOptions))
        return false;
    // The whole match and its groups; the block gets this many strings and ranges at each call.
    const qsizetype count = search.compiled.captureCount + 1;
    std::vector<QString> strings;
    UErrorCode status = U_ZERO_ERROR;
    bool stop = false;

    if (split) {
        // Pieces are known only once the trailing empty ones are dropped.
        std::vector<NSRange> ranges;
        // Collects all the pieces before the first call, so a failure while splitting means that
        // the block is never called.
        if (!collectRanges(search, Collect::Split, 0, 0, ranges, status)) {
            fillError(error, status, kEnumerationErrorText, ctx);
            return false;
        }
        // Always count entries long, so the block may read every group of every piece, the last
        // one included.
        std::vector<NSRange> piece(static_cast<size_t>(count), NSNotFoundRange);
        for (size_t i = 0; i < ranges.size() && !stop;) {
            // The trailing piece has no separator after it, so no captures.
            const size_t used = std::min(static_cast<size_t>(count), ranges.size() - i);
            for (size_t g = 0; g < static_cast<size_t>(count); ++g)
                piece[g] = g < used ? ranges[i + g] : NSNotFoundRange;
            prepareStrings(search, piece.data(), count, enumerationOptions, strings);
            // The loop condition reads stop before the next piece is prepared. Stopping early
            // still answers true.
            block(count, strings.data(), piece.data(), &stop);
            i += used;
        }
        return true;
    }

    // One buffer for all matches: the ranges the block is given hold only until it returns.
    std::vector<NSRange> ranges(static_cast<size_t>(count));
    const bool ok = forEachMatch(search, status, [&]() {
        for (qsizetype g = 0; g < count; ++g)
            ranges[static_cast<size_t>(g)] = search.groupRange(static_cast<int>(g), status);
        // The block is not called with ranges that could not be read in full.
        if (U_FAILURE(status))
            return false;
        prepareStrings(search, ranges.data(), count, enumerationOptions, strings);
        block(count, strings.data(), ranges.data(), &stop);
        // When the block stops, status is still a success, so ok is true and the enumeration
        // counts as completed.
        return !stop;
    });
    if (!ok) {
        fillError(error, status, kEnumerationErrorText, ctx);
        return false;
    }
    return true;
}

// Like runReplace, but the block supplies each replacement. Its answer is inserted as it is, so
// "$1" in it has no special meaning.
Replaced runBlockReplace(const QString& self, const QString& regex, RKLRegexOptions options, NSRange range,
                         RegexError* error, RKLRegexEnumerationOptions enumerationOptions,
                         const RKLReplaceEnumerationBlock& block, const Caller& caller)
{
    TimedCall timed;
    if (error)
        *error = RegexError{};
    checkEnumerationOptions(enumerationOptions, caller);
    Search search;
    ErrorContext ctx;
    ctx.isEnumeration = true;
    ctx.enumerationOptions = enumerationOptions;
    // ctx.replacement stays null, as there is no single replacement text; an error leaves that
    // entry out.
    ctx.isReplace = true;
    Replaced result;
    if (!beginSearch(search, regex, options, self, range, caller, error, ctx))
        return result;
    if (!enumerationOptionsUsable(enumerationOptions))
        return result;
    const qsizetype count = search.compiled.captureCount + 1;
    std::vector<NSRange> ranges(static_cast<size_t>(count));
    std::vector<QString> strings;
    QString out;
    // The end of the subject text already copied, as an offset into the whole subject. It
    // therefore starts at the range's location and not at 0.
    qsizetype last = search.range.location;
    qsizetype replaced = 0;
    bool stop = false;
    UErrorCode status = U_ZERO_ERROR;
    const bool ok = forEachMatch(search, status, [&]() {
        for (qsizetype g = 0; g < count; ++g)
            ranges[static_cast<size_t>(g)] = search.groupRange(static_cast<int>(g), status);
        if (U_FAILURE(status))
            return false;
        prepareStrings(search, ranges.data(), count, enumerationOptions, strings);
        const QString with = block(count, strings.data(), ranges.data(), &stop);
        // Replacing each digit of "a1b2" by "x" first adds "a" and "x" and sets last to 2, then
        // adds "b" and "x" and sets last to 4. The result is "axbx" with a count of 2.
        out.append(QStringView(search.subject).mid(last, ranges[0].location - last));
        out.append(with);  // a null answer drops the match
        last = ranges[0].end();
        ++replaced;
        // The match at which the block stops is still replaced and counted.
        return !stop;
    });
    if (!ok) {
        ctx.replaced = &out;
        fillError(error, status, kEnumerationErrorText, ctx);
        return result;
    }
    // The rest of the range is copied unchanged, after the last match as well as after an early
    // stop.
    out.append(QStringView(search.subject).mid(last, search.range.end() - last));
    result.text = out.isNull() ? QString(QLatin1String("")) : out;
    result.count = replaced;
    return result;
}

// Puts the result in place of the searched range, as far as self still
// reaches (a callback may have shortened it meanwhile).
void replaceInPlace(QString& self, NSRange range, const QString& with)
{
    // range was resolved before the replacing began. If it started at 0 and reaches at least to
    // the present end of self, nothing of self remains.
    if (range.location == 0 && range.length >= self.size()) {
        self = with;  // the whole text: no second copy
        return;
    }
    // Clamped so that a string shortened to less than location gets the result appended at its
    // end.
    const qsizetype from = std::min(range.location, self.size());
    const qsizetype len = std::min(range.length, self.size() - from);
    self.replace(from, len, with);
}

} // namespace

// ---- patterns ---------------------------------------------------------------------------------

namespace NSString_ZOdu {

// Searches still running are not disturbed, because each one holds its own share of its pattern.
void clearStringCache()
{
    clearPatternCache();
}

// Nothing to do: the cache is keyed by pattern and options, and matchers last for one operation,
// so no data is kept for a subject string.
void flushCachedRegexData(const QString&) {}

namespace {

// Compiles the pattern without searching anything. A valid pattern without groups gives 0, a
// pattern that does not compile gives -1, and a null one raises.
qsizetype compiledCaptureCount(const QString& regex, RKLRegexOptions options, RegexError* error,
                               const Caller& caller)
{
    TimedCall timed;
    if (error)
        *error = RegexError{};
    // Has no subject or range, so an error holds neither.
    ErrorContext ctx;
    ctx.regex = &regex;
    ctx.options = options;
    CompiledRegex compiled;
    if (!compiledRegex(regex, options, caller, error, ctx, &compiled))
        return -1;
    return compiled.captureCount;
}

// The last value marks a class method, so exceptions show "+[NSString ...]"; the two below are
// reported with "-".
const Caller kCaptureCountForRegex{"captureCountForRegex:options:error:", false, true};
const Caller kCaptureCountWithOptions{"captureCountWithOptions:error:"};
const Caller kIsRegexValidWithOptions{"isRegexValidWithOptions:error:"};

} // namespace

qsizetype captureCountForRegex(const QString& regex)
{
    return compiledCaptureCount(regex, RKLNoOptions, nullptr, kCaptureCountForRegex);
}

qsizetype captureCountForRegex(const QString& regex, RKLRegexOptions options, RegexError* error)
{
    return compiledCaptureCount(regex, options, error, kCaptureCountForRegex);
}

// Here self is the pattern itself and not a text to search.
qsizetype captureCount(const QString& self)
{
    return compiledCaptureCount(self, RKLNoOptions, nullptr, kCaptureCountWithOptions);
}

qsizetype captureCountWithOptions(const QString& self, RKLRegexOptions options, RegexError* error)
{
    return compiledCaptureCount(self, options, error, kCaptureCountWithOptions);
}

// Compares with 0 and not with 1, because a valid pattern may have no groups. A null pattern
// raises instead of answering false.
bool isRegexValid(const QString& self)
{
    return compiledCaptureCount(self, RKLNoOptions, nullptr, kIsRegexValidWithOptions) >= 0;
}

bool isRegexValidWithOptions(const QString& self, RKLRegexOptions options, RegexError* error)
{
    return compiledCaptureCount(self, options, error, kIsRegexValidWithOptions) >= 0;
}

// ---- matching ------------------------------------------------------------------------------------

bool isMatchedByRegex(const QString& self, const QString& regex)
{
    return isMatchedByRegex(self, regex, RKLNoOptions, NSWholeStringRange, nullptr);
}

bool isMatchedByRegex(const QString& self, const QString& regex, NSRange range)
{
    return isMatchedByRegex(self, regex, RKLNoOptions, range, nullptr);
}

// Asks for capture 0, which takes part in every match, so a missing location means no match or a
// failure. A caller that must tell these apart passes error.
bool isMatchedByRegex(const QString& self, const QString& regex, RKLRegexOptions options, NSRange range,
                      RegexError* error)
{
    return rangeOfRegex(self, regex, options, range, 0, error).location != NSNotFound;
}

NSRange rangeOfRegex(const QString& self, const QString& regex)
{
    return rangeOfRegex(self, regex, RKLNoOptions, NSWholeStringRange, 0, nullptr);
}

NSRange rangeOfRegex(const QString& self, const QString& regex, qsizetype capture)
{
    return rangeOfRegex(self, regex, RKLNoOptions, NSWholeStringRange, capture, nullptr);
}

NSRange rangeOfRegex(const QString& self, const QString& regex, NSRange range)
{
    return rangeOfRegex(self, regex, RKLNoOptions, range, 0, nullptr);
}

// Finds only the first match. The answer counts from the start of self, even when range begins
// later.
NSRange rangeOfRegex(const QString& self, const QString& regex, RKLRegexOptions options, NSRange range,
                     qsizetype capture, RegexError* error)
{
    TimedCall timed;
    if (error)
        *error = RegexError{};
    const Caller caller{"rangeOfRegex:options:inRange:capture:error:"};
    Search search;
    ErrorContext ctx;
    if (!beginSearch(search, regex, options, self, range, caller, error, ctx))
        return NSNotFoundRange;
    // Raises for a capture that the pattern does not have, whether or not there is a match.
    checkCapture(capture, search.compiled, caller);
    UErrorCode status = U_ZERO_ERROR;
    if (!search.matcher->find(status)) {
        // find answers false both at the end of the text and on a failure such as the time limit;
        // only the latter fills error.
        if (U_FAILURE(status))
            fillError(error, status, kUnexpectedErrorText, ctx);
        return NSNotFoundRange;
    }
    // A group that took no part gives NSNotFoundRange with no error although the pattern matched:
    // "(a)|b" on "b" with capture 1, for example.
    const NSRange r = search.groupRange(static_cast<int>(capture), status);
    if (U_FAILURE(status)) {
        fillError(error, status, kUnexpectedErrorText, ctx);
        return NSNotFoundRange;
    }
    return r;
}

QString stringByMatching(const QString& self, const QString& regex)
{
    return stringByMatching(self, regex, RKLNoOptions, NSWholeStringRange, 0, nullptr);
}

QString stringByMatching(const QString& self, const QString& regex, qsizetype capture)
{
    return stringByMatching(self, regex, RKLNoOptions, NSWholeStringRange, capture, nullptr);
}

QString stringByMatching(const QString& self, const QString& regex, NSRange range)
{
    return stringByMatching(self, regex, RKLNoOptions, range, 0, nullptr);
}

// Answers a null string when there is no match, the group took no part or the search failed, and
// an empty string that is not null when the match itself is empty.
QString stringByMatching(const QString& self, const QString& regex, RKLRegexOptions options, NSRange range,
                         qsizetype capture, RegexError* error)
{
    const NSRange r = rangeOfRegex(self, regex, options, range, capture, error);
    if (r.location == NSNotFound)
        return QString();
    // The range is relative to the whole of self, so it can be cut out directly.
    return r.length == 0 ? QString(QLatin1String("")) : self.mid(r.location, r.length);
}

// ---- splitting and collecting ----------------------------------------------------------------------

QStringList componentsSeparatedByRegex(const QString& self, const QString& regex)
{
    return componentsSeparatedByRegex(self, regex, RKLNoOptions, NSWholeStringRange, nullptr);
}

QStringList componentsSeparatedByRegex(const QString& self, const QString& regex, NSRange range)
{
    return componentsSeparatedByRegex(self, regex, RKLNoOptions, range, nullptr);
}

// Pieces and the groups of their separators come mixed in one list: "a,b" split by "(,)" gives
// "a", "," and "b", and split by "," only "a" and "b". A text without a separator comes back as
// one piece, an empty text as an empty list.
QStringList componentsSeparatedByRegex(const QString& self, const QString& regex, RKLRegexOptions options,
                                       NSRange range, RegexError* error)
{
    TimedCall timed;
    Search search;
    std::vector<NSRange> ranges;
    if (!runCollect(search, regex, options, self, range, Caller{"componentsSeparatedByRegex:options:range:error:"},
                    error, Collect::Split, 0, 0, ranges))
        return {};
    // The strings are cut from the copy of the text in search, which is what the ranges refer to.
    return stringsOf(search, ranges);
}

QStringList componentsMatchedByRegex(const QString& self, const QString& regex)
{
    return componentsMatchedByRegex(self, regex, RKLNoOptions, NSWholeStringRange, 0, nullptr);
}

QStringList componentsMatchedByRegex(const QString& self, const QString& regex, qsizetype capture)
{
    return componentsMatchedByRegex(self, regex, RKLNoOptions, NSWholeStringRange, capture, nullptr);
}

QStringList componentsMatchedByRegex(const QString& self, const QString& regex, NSRange range)
{
    return componentsMatchedByRegex(self, regex, RKLNoOptions, range, 0, nullptr);
}

// Gives one string per match, the text of the chosen group. A group that took no part gives "", so
// the index in the list is the number of the match.
QStringList componentsMatchedByRegex(const QString& self, const QString& regex, RKLRegexOptions options,
                                     NSRange range, qsizetype capture, RegexError* error)
{
    TimedCall timed;
    Search search;
    std::vector<NSRange> ranges;
    if (!runCollect(search, regex, options, self, range,
                    Caller{"componentsMatchedByRegex:options:range:capture:error:"}, error, Collect::Capture,
                    capture, 0, ranges))
        return {};
    return stringsOf(search, ranges);
}

QStringList captureComponentsMatchedByRegex(const QString& self, const QString& regex)
{
    return captureComponentsMatchedByRegex(self, regex, RKLNoOptions, NSWholeStringRange, nullptr);
}

QStringList captureComponentsMatchedByRegex(const QString& self, const QString& regex, NSRange range)
{
    return captureComponentsMatchedByRegex(self, regex, RKLNoOptions, range, nullptr);
}

// The limit of 1 ends the search after the first match. The list holds the whole match and then
// each group, or nothing at all if there is no match.
QStringList captureComponentsMatchedByRegex(const QString& self, const QString& regex, RKLRegexOptions options,
                                            NSRange range, RegexError* error)
{
    TimedCall timed;
    Search search;
    std::vector<NSRange> ranges;
    if (!runCollect(search, regex, options, self, range,
                    Caller{"captureComponentsMatchedByRegex:options:range:error:"}, error, Collect::Captures, 0, 1,
                    ranges))
        return {};
    return stringsOf(search, ranges);
}

QList<QStringList> arrayOfCaptureComponentsMatchedByRegex(const QString& self, const QString& regex)
{
    return arrayOfCaptureComponentsMatchedByRegex(self, regex, RKLNoOptions, NSWholeStringRange, nullptr);
}

QList<QStringList> arrayOfCaptureComponentsMatchedByRegex(const QString& self, const QString& regex,
                                                          NSRange range)
{
    return arrayOfCaptureComponentsMatchedByRegex(self, regex, RKLNoOptions, range, nullptr);
}

// Like the function above for every match, with one inner list per match.
QList<QStringList> arrayOfCaptureComponentsMatchedByRegex(const QString& self, const QString& regex,
                                                          RKLRegexOptions options, NSRange range,
                                                          RegexError* error)
{
    TimedCall timed;
    Search search;
    std::vector<NSRange> ranges;
    if (!runCollect(search, regex, options, self, range,
                    Caller{"arrayOfCaptureComponentsMatchedByRegex:options:range:error:"}, error, Collect::Captures,
                    0, 0, ranges))
        return {};
    // With two groups each match has 3 ranges, so three matches give 9 ranges and the inner lists
    // start at 0, 3 and 6.
    const size_t stride = static_cast<size_t>(search.compiled.captureCount) + 1;
    QList<QStringList> result;
    for (size_t i = 0; i + stride <= ranges.size(); i += stride)
        result.append(stringsOf(search, ranges, i, stride));
    return result;
}

// ---- dictionaries ------------------------------------------------------------------------------------

QMap<QString, QString> dictionaryByMatchingRegex(const QString& self, const QString& regex,
                                                 const RKLKeysAndCaptures& keysAndCaptures)
{
    return dictionaryByMatchingRegex(self, regex, RKLNoOptions, NSWholeStringRange, nullptr, keysAndCaptures);
}

QMap<QString, QString> dictionaryByMatchingRegex(const QString& self, const QString& regex, NSRange range,
                                                 const RKLKeysAndCaptures& keysAndCaptures)
{
    return dictionaryByMatchingRegex(self, regex, RKLNoOptions, range, nullptr, keysAndCaptures);
}

// Uses the first match only. The dictionary is empty when nothing matched or the search failed,
// and also when none of the named groups took part.
QMap<QString, QString> dictionaryByMatchingRegex(const QString& self, const QString& regex,
                                                 RKLRegexOptions options, NSRange range, RegexError* error,
                                                 const RKLKeysAndCaptures& keysAndCaptures)
{
    QList<QMap<QString, QString>> dicts;
    if (!runDictionaries(self, regex, options, range, error, keyList(keysAndCaptures),
                         Caller{"dictionaryByMatchingRegex:options:range:error:withKeysAndCaptures:"}, 1, dicts) ||
        dicts.isEmpty())
        return {};
    return dicts.first();
}

QMap<QString, QString> dictionaryByMatchingRegex(const QString& self, const QString& regex,
                                                 RKLRegexOptions options, NSRange range, RegexError* error,
                                                 const QStringList& keys, const std::vector<int>& captures,
                                                 qsizetype count)
{
    const Caller caller{"dictionaryByMatchingRegex:options:range:error:withKeys:forCaptures:count:"};
    QList<QMap<QString, QString>> dicts;
    // keyList runs before the call it is an argument of, so lists that are too short raise before
    // the error is cleared or the pattern compiled.
    if (!runDictionaries(self, regex, options, range, error, keyList(keys, captures, count, caller), caller, 1,
                         dicts) ||
        dicts.isEmpty())
        return {};
    return dicts.first();
}

QList<QMap<QString, QString>> arrayOfDictionariesByMatchingRegex(const QString& self, const QString& regex,
                                                                 const RKLKeysAndCaptures& keysAndCaptures)
{
    return arrayOfDictionariesByMatchingRegex(self, regex, RKLNoOptions, NSWholeStringRange, nullptr,
                                              keysAndCaptures);
}

QList<QMap<QString, QString>> arrayOfDictionariesByMatchingRegex(const QString& self, const QString& regex,
                                                                 NSRange range,
                                                                 const RKLKeysAndCaptures& keysAndCaptures)
{
    return arrayOfDictionariesByMatchingRegex(self, regex, RKLNoOptions, range, nullptr, keysAndCaptures);
}

// The limit of 0 takes all matches. Each has its dictionary, even an empty one, so positions in
// the list correspond to matches.
QList<QMap<QString, QString>> arrayOfDictionariesByMatchingRegex(const QString& self, const QString& regex,
                                                                 RKLRegexOptions options, NSRange range,
                                                                 RegexError* error,
                                                                 const RKLKeysAndCaptures& keysAndCaptures)
{
    QList<QMap<QString, QString>> dicts;
    if (!runDictionaries(self, regex, options, range, error, keyList(keysAndCaptures),
                         Caller{"arrayOfDictionariesByMatchingRegex:options:range:error:withKeysAndCaptures:"}, 0,
                         dicts))
        return {};
    return dicts;
}

QList<QMap<QString, QString>> arrayOfDictionariesByMatchingRegex(const QString& self, const QString& regex,
                                                                 RKLRegexOptions options, NSRange range,
                                                                 RegexError* error, const QStringList& keys,
                                                                 const std::vector<int>& captures,
                                                                 qsizetype count)
{
    const Caller caller{"arrayOfDictionariesByMatchingRegex:options:range:error:withKeys:forCaptures:count:"};
    QList<QMap<QString, QString>> dicts;
    // Reads the parallel lists as the single-dictionary form does, with the same limit on the
    // number of keys.
    if (!runDictionaries(self, regex, options, range, error, keyList(keys, captures, count, caller), caller, 0,
                         dicts))
        return {};
    return dicts;
}

// ---- replacing -----------------------------------------------------------------------------------------

QString stringByReplacingOccurrencesOfRegex(const QString& self, const QString& regex,
                                            const QString& replacement)
{
    return stringByReplacingOccurrencesOfRegex(self, regex, replacement, RKLNoOptions, NSWholeStringRange,
                                               nullptr);
}

QString stringByReplacingOccurrencesOfRegex(const QString& self, const QString& regex,
                                            const QString& replacement, NSRange range)
{
    return stringByReplacingOccurrencesOfRegex(self, regex, replacement, RKLNoOptions, range, nullptr);
}

// Returns the searched range only: "a1b1" with range {2,2} and "1" replaced by "x" gives "bx". On
// failure the answer is a null string, which differs from an empty result.
QString stringByReplacingOccurrencesOfRegex(const QString& self, const QString& regex,
                                            const QString& replacement, RKLRegexOptions options,
                                            NSRange range, RegexError* error)
{
    return runReplace(self, regex, replacement, options, range, error,
                      Caller{"stringByReplacingOccurrencesOfRegex:withString:options:range:error:"})
        .text;
}

// ---- enumeration ------------------------------------------------------------------------------------------

bool enumerateStringsMatchedByRegex(const QString& self, const QString& regex,
                                    const RKLMatchEnumerationBlock& block)
{
    return enumerateStringsMatchedByRegex(self, regex, RKLNoOptions, NSWholeStringRange, nullptr,
                                          RKLRegexEnumerationNoOptions, block);
}

bool enumerateStringsMatchedByRegex(const QString& self, const QString& regex, RKLRegexOptions options,
                                    NSRange range, RegexError* error,
                                    RKLRegexEnumerationOptions enumerationOptions,
                                    const RKLMatchEnumerationBlock& block)
{
    // The false chooses matches: the block is called as they are found, so a failure later in the
    // text can follow calls already made.
    return runEnumeration(
        self, regex, options, range, error, enumerationOptions, false, block,
        Caller{"enumerateStringsMatchedByRegex:options:inRange:error:enumerationOptions:usingBlock:"});
}

bool enumerateStringsSeparatedByRegex(const QString& self, const QString& regex,
                                      const RKLMatchEnumerationBlock& block)
{
    return enumerateStringsSeparatedByRegex(self, regex, RKLNoOptions, NSWholeStringRange, nullptr,
                                            RKLRegexEnumerationNoOptions, block);
}

bool enumerateStringsSeparatedByRegex(const QString& self, const QString& regex, RKLRegexOptions options,
                                      NSRange range, RegexError* error,
                                      RKLRegexEnumerationOptions enumerationOptions,
                                      const RKLMatchEnumerationBlock& block)
{
    // The true chooses pieces: the block gets the piece as entry 0 and the groups of the separator
    // behind it.
    return runEnumeration(
        self, regex, options, range, error, enumerationOptions, true, block,
        Caller{"enumerateStringsSeparatedByRegex:options:inRange:error:enumerationOptions:usingBlock:"});
}

QString stringByReplacingOccurrencesOfRegex(const QString& self, const QString& regex,
                                            const RKLReplaceEnumerationBlock& block)
{
    return stringByReplacingOccurrencesOfRegex(self, regex, RKLNoOptions, NSWholeStringRange, nullptr,
                                               RKLRegexEnumerationNoOptions, block);
}

// Answers the new text of the searched range only, and a null string on failure; the number of
// replacements is dropped here.
QString stringByReplacingOccurrencesOfRegex(const QString& self, const QString& regex, RKLRegexOptions options,
                                            NSRange range, RegexError* error,
                                            RKLRegexEnumerationOptions enumerationOptions,
                                            const RKLReplaceEnumerationBlock& block)
{
    return runBlockReplace(
               self, regex, options, range, error, enumerationOptions, block,
               Caller{"stringByReplacingOccurrencesOfRegex:options:inRange:error:enumerationOptions:usingBlock:"})
        .text;
}

} // namespace NSString_ZOdu

namespace RKLTiming {

void setEnabled(bool enabled)
{
    // Relaxed order is enough because the flag guards no other data. A call reads it once on
    // entry, so calls already running keep the state they began with.
    timingEnabled().store(enabled, std::memory_order_relaxed);
}

Totals totals()
{
    // The two totals are read one after the other, so they are sure to belong together only while
    // no timed call is finishing.
    return Totals{timedCalls().load(std::memory_order_relaxed), timedNanoseconds().load(std::memory_order_relaxed)};
}

void reset()
{
    timedCalls().store(0, std::memory_order_relaxed);
    timedNanoseconds().store(0, std::memory_order_relaxed);
}

} // namespace RKLTiming

namespace CFDFExtensions {

// Changes self and answers the number of replacements, whereas the string-returning forms leave
// self as it is.
qsizetype replaceOccurrencesOfRegex(QString& self, const QString& regex, const QString& replacement)
{
    return replaceOccurrencesOfRegex(self, regex, replacement, RKLNoOptions, NSWholeStringRange, nullptr);
}

qsizetype replaceOccurrencesOfRegex(QString& self, const QString& regex, const QString& replacement,
                                    NSRange range)
{
    return replaceOccurrencesOfRegex(self, regex, replacement, RKLNoOptions, range, nullptr);
}

qsizetype replaceOccurrencesOfRegex(QString& self, const QString& regex, const QString& replacement,
                                    RKLRegexOptions options, NSRange range, RegexError* error)
{
    TimedCall timed;
    // The true marks a mutable receiver, so exceptions name NSMutableString.
    const Caller caller{"replaceOccurrencesOfRegex:withString:options:range:error:", true};
    // Resolved here because replaceInPlace needs a real length. runReplace resolves it once more,
    // which changes nothing in a range that is already resolved.
    const NSRange resolved = resolveRange(self, range, caller);
    Replaced r = runReplace(self, regex, replacement, options, resolved, error, caller);
    // A count of 0 or -1 leaves self untouched, so a failure halfway through never writes a
    // partial result.
    if (r.count > 0)
        replaceInPlace(self, resolved, r.text);
    return r.count;
}

qsizetype replaceOccurrencesOfRegex(QString& self, const QString& regex, const RKLReplaceEnumerationBlock& block)
{
    return replaceOccurrencesOfRegex(self, regex, RKLNoOptions, NSWholeStringRange, nullptr,
                                     RKLRegexEnumerationNoOptions, block);
}

qsizetype replaceOccurrencesOfRegex(QString& self, const QString& regex, RKLRegexOptions options, NSRange range,
                                    RegexError* error, RKLRegexEnumerationOptions enumerationOptions,
                                    const RKLReplaceEnumerationBlock& block)
{
    TimedCall timed;
    const Caller caller{"replaceOccurrencesOfRegex:options:inRange:error:enumerationOptions:usingBlock:", true};
    // Resolved before the block first runs, as the block may change self.
    const NSRange resolved = resolveRange(self, range, caller);
    // The search works on its own copy of the text, so changes the block makes to self do not
    // alter what is matched.
    Replaced r = runBlockReplace(self, regex, options, resolved, error, enumerationOptions, block, caller);
    // The result replaces the original range, cut to what self still holds by now.
    if (r.count > 0)
        replaceInPlace(self, resolved, r.text);
    return r.count;
}

} // namespace CFDFExtensions

} // namespace wf
