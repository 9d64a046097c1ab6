/*
 * Turns pattern text into compiled ICU patterns and turns ICU failures into the error and
 * exception forms that callers see. A request first asks a bounded cache shared by every thread,
 * then compiles outside the lock, reads the number of groups from a throwaway matcher and stores
 * the result. When compiling fails, the position ICU gave is completed with the surrounding
 * pattern text before the error is filled. The timing counters and the conversions between QString
 * and ICU strings live here too, since each operation needs them.
 */
#include "foundation/RegexEngine.h"

#include <QHash>
#include <list>
#include <mutex>

namespace wf::regex_detail {

// ---- timing for benchmarks ---------------------------------------------------

std::atomic<bool>& timingEnabled()
{
    // A function-local static is built on first use, so code that runs during the start-up of
    // another source file finds it ready.
    static std::atomic<bool> enabled{false};
    return enabled;
}
std::atomic<quint64>& timedCalls()
{
    static std::atomic<quint64> calls{0};
    return calls;
}
std::atomic<quint64>& timedNanoseconds()
{
    static std::atomic<quint64> ns{0};
    return ns;
}
int& timingDepth()
{
    // One depth per thread: an operation that calls another timed operation raises it to 2, and
    // only the call that found 0 adds to the totals.
    thread_local int depth = 0;
    return depth;
}

[[noreturn]] void raise(const QString& name, const Caller& caller, const QString& message)
{
    // With selector "captureCountWithOptions:error:" the reason begins "*** -[NSString
    // captureCountWithOptions:error:]: ". The last three texts go in by one arg call, so a "%1"
    // inside the message is not taken for a place marker.
    const QString reason = QStringLiteral("*** %1[%2 %3]: %4")
                               .arg(caller.classMethod ? QLatin1Char('+') : QLatin1Char('-'))
                               .arg(caller.mutableReceiver ? QStringLiteral("NSMutableString")
                                                           : QStringLiteral("NSString"),
                                    QString::fromLatin1(caller.selector), message);
    throw RegexException(name, reason);
}

QString fromUnicode(const icu::UnicodeString& s)
{
    // Both sides are UTF-16, so the units are copied as they are; the result owns its characters
    // and may outlive s.
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

icu::UnicodeString aliasOf(const QString& s, qsizetype location, qsizetype length)
{
    // A negative length means the rest of the string from location on.
    if (length < 0)
        length = s.size() - location;
    // The first argument tells ICU that no terminating zero follows, which holds for a range
    // inside a longer string. The narrowing cast relies on callers having refused lengths of
    // INT_MAX and more.
    return icu::UnicodeString(false, reinterpret_cast<const char16_t*>(s.constData()) + location,
                              static_cast<int32_t>(length));
}

QVariant rangeVariant(NSRange r)
{
    return QVariantMap{{QStringLiteral("location"), r.location}, {QStringLiteral("length"), r.length}};
}

void fillError(RegexError* error, UErrorCode status, const QString& description, const ErrorContext& ctx,
               const UParseError* pe)
{
    if (!error)
        return;
    QVariantMap info;
    info.insert(RKLICURegexRegexErrorKey, ctx.regex ? *ctx.regex : QStringLiteral("<NULL regex>"));
    info.insert(RKLICURegexRegexOptionsErrorKey, static_cast<uint>(ctx.options));
    info.insert(RKLICURegexErrorCodeErrorKey, static_cast<int>(status));
    const QString name = QString::fromLatin1(u_errorName(status));
    info.insert(RKLICURegexErrorNameErrorKey, name);
    if (ctx.subject)
        info.insert(RKLICURegexSubjectStringErrorKey, *ctx.subject);
    if (ctx.hasRange)
        info.insert(RKLICURegexSubjectRangeErrorKey, rangeVariant(ctx.range));
    if (ctx.isReplace) {
        if (ctx.replacement)
            info.insert(RKLICURegexReplacementStringErrorKey, *ctx.replacement);
        // The key is present in every replace failure: with nothing replaced yet the value is an
        // empty string, not a null one.
        info.insert(RKLICURegexReplacedStringErrorKey,
                    ctx.replaced && !ctx.replaced->isNull() ? *ctx.replaced : QString(QLatin1String("")));
        info.insert(RKLICURegexReplacedCountErrorKey, -1);
    }
    if (ctx.isEnumeration)
        info.insert(RKLICURegexEnumerationOptionsErrorKey, static_cast<uint>(ctx.enumerationOptions));
    // compiledRegex sets line to -1 before compiling, so -1 still standing here means that no
    // position is known and the short reason is used.
    if (pe && pe->line != -1) {
        // fromUtf16 without a length reads up to the terminating zero, so both contexts must be
        // terminated.
        const QString pre = QString::fromUtf16(pe->preContext);
        const QString post = QString::fromUtf16(pe->postContext);
        info.insert(RKLICURegexLineErrorKey, pe->line);
        info.insert(RKLICURegexOffsetErrorKey, pe->offset);
        info.insert(RKLICURegexPreContextErrorKey, pre);
        info.insert(RKLICURegexPostContextErrorKey, post);
        // pre and post are put in by one arg call; put in one after the other, a "%5" in the
        // pattern text would be replaced by post.
        info.insert(NSLocalizedFailureReasonErrorKey,
                    QStringLiteral("The error %1 occurred at line %2, column %3: %4<<HERE>>%5")
                        .arg(name)
                        .arg(pe->line)
                        .arg(pe->offset)
                        .arg(pre, post));
    } else {
        info.insert(NSLocalizedFailureReasonErrorKey, QStringLiteral("The error %1 occurred.").arg(name));
    }
    info.insert(NSLocalizedDescriptionKey, description);
    error->domain = RKLICURegexErrorDomain;
    error->code = static_cast<int>(status);
    error->reason = description;
    error->userInfo = std::move(info);
}

// ---- the compiled-pattern cache ----------------------------------------------

// Least recently used patterns go first. Patterns are shared: a caller keeps
// its pattern alive while it matches, even if the cache lets it go meanwhile.
namespace {

// The list holds the entries with the latest used in front, the hash finds an entry's place in it.
// Both change together under the mutex. The options belong to the key because the same text
// compiled with other options is another pattern.
class PatternCache {
public:
    static PatternCache& instance()
    {
        static PatternCache cache;
        return cache;
    }

    bool lookup(const QString& regex, RKLRegexOptions options, CompiledRegex* out)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_index.find(Key{regex, options});
        if (it == m_index.end())
            return false;
        // splice relinks the node without copying it, and list iterators stay valid, so the index
        // needs no update.
        m_lru.splice(m_lru.begin(), m_lru, it.value());
        *out = it.value()->second;
        return true;
    }

    void insert(const QString& regex, RKLRegexOptions options, const CompiledRegex& compiled)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const Key key{regex, options};
        auto it = m_index.find(key);
        // Another thread may have stored the same pattern since the lookup. Its entry stays and
        // becomes the latest used; the pattern compiled here lives on only with its caller.
        if (it != m_index.end()) {
            m_lru.splice(m_lru.begin(), m_lru, it.value());
            return;
        }
        m_lru.emplace_front(key, compiled);
        m_index.insert(key, m_lru.begin());
        while (m_lru.size() > kCacheCapacity) {
            // The index entry goes first, because its key is read from the node that pop_back
            // destroys.
            m_index.remove(m_lru.back().first);
            m_lru.pop_back();
        }
    }

    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_index.clear();
        m_lru.clear();
    }

private:
    using Key = std::pair<QString, RKLRegexOptions>;
    std::mutex m_mutex;
    std::list<std::pair<Key, CompiledRegex>> m_lru;
    QHash<Key, std::list<std::pair<Key, CompiledRegex>>::iterator> m_index;
};

} // namespace

void clearPatternCache()
{
    PatternCache::instance().clear();
}

// ICU reports where a pattern broke (line and column from 1) but often
// leaves the text around it empty; fill it in from the pattern, split before
// the offending character as ICU does itself, so the message shows the spot.
static void fillParseContext(const QString& regex, UParseError& pe)
{
    // Leaves pe alone when there is no usable position or when ICU has already filled in either
    // context.
    if (pe.line < 1 || pe.offset < 0 || pe.preContext[0] != 0 || pe.postContext[0] != 0)
        return;
    qsizetype lineStart = 0;
    for (int line = 1; line < pe.line && lineStart < regex.size(); ++line) {
        qsizetype i = lineStart;
        while (i < regex.size() && regex.at(i) != u'\n' && regex.at(i) != u'\r')
            ++i;
        // "\r\n" counts as one line end, so the line numbers agree with a pattern written with any
        // of the three endings.
        if (i < regex.size() && regex.at(i) == u'\r' && i + 1 < regex.size() && regex.at(i + 1) == u'\n')
            ++i;
        lineStart = i + 1;
    }
    // lineStart is one past the size when the pattern ends before the wanted line, hence the
    // clamp.
    qsizetype lineEnd = std::min(lineStart, regex.size());
    while (lineEnd < regex.size() && regex.at(lineEnd) != u'\n' && regex.at(lineEnd) != u'\r')
        ++lineEnd;
    const qsizetype at = std::min(lineStart + std::max(0, pe.offset - 1), lineEnd);
    // One unit of each context array is kept for the terminating zero.
    constexpr qsizetype room = U_PARSE_CONTEXT_LEN - 1;
    const qsizetype preFrom = std::max(std::min(lineStart, at), at - room);
    const qsizetype postTo = std::min(lineEnd, at + room);
    qsizetype n = 0;
    for (qsizetype i = preFrom; i < at; ++i)
        pe.preContext[n++] = regex.at(i).unicode();
    pe.preContext[n] = 0;
    n = 0;
    for (qsizetype i = at; i < postTo; ++i)
        pe.postContext[n++] = regex.at(i).unicode();
    pe.postContext[n] = 0;
}

bool compiledRegex(const QString& regex, RKLRegexOptions options, const Caller& caller, RegexError* error,
                   const ErrorContext& ctx, CompiledRegex* out)
{
    if (regex.isNull())
        raise(NSInvalidArgumentException, caller, QStringLiteral("The regular expression argument is NULL."));
    // Only patterns that compiled are ever stored, so a hit can skip the length check and cannot
    // fail.
    if (PatternCache::instance().lookup(regex, options, out))
        return true;
    if (regex.size() >= kIntMax)
        raise(NSRangeException, caller, QStringLiteral("Regex string length exceeds INT_MAX"));

    // Compiled outside the cache lock: a long pattern must not hold up other
    // threads. Two threads compiling the same pattern at once both succeed.
    UParseError pe;
    pe.line = -1;
    pe.offset = -1;
    pe.preContext[0] = 0;
    pe.postContext[0] = 0;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(aliasOf(regex), options, pe, status));
    if (U_FAILURE(status) || !pattern) {
        fillParseContext(regex, pe);
        fillError(error, status, kCompileErrorText, ctx, &pe);
        return false;
    }
    // The group count is asked of a matcher; this one never sees any text.
    std::unique_ptr<icu::RegexMatcher> probe(pattern->matcher(status));
    if (U_FAILURE(status) || !probe) {
        // A null matcher with a successful status is reported as a lack of memory, so the error
        // never carries a success code.
        fillError(error, U_FAILURE(status) ? status : U_MEMORY_ALLOCATION_ERROR, kCompileErrorText, ctx);
        return false;
    }
    CompiledRegex compiled;
    compiled.captureCount = probe->groupCount();
    // The matcher refers to the pattern, so it is dropped before the pattern is handed on.
    probe.reset();
    compiled.pattern = std::shared_ptr<const icu::RegexPattern>(pattern.release());
    PatternCache::instance().insert(regex, options, compiled);
    *out = compiled;
    return true;
}

} // namespace wf::regex_detail
