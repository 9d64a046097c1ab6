#pragma once
// The inside of the regular-expression engine that every operation shares:
// compiled patterns through a bounded, least-recently-used cache (shared, so
// that a pattern being matched outlives its eviction), the error reports in
// one form (domain, code, reason, the pattern's offset), and the timing of engine calls for the benchmarks.
// Only foundation/RegexKitLite.cpp and RegexEngine.cpp include it.
//
// Threads: any. The cache and the timing totals are guarded; a compiled
// pattern is read-only and shared.
#include <QString>
#include <QVariant>

#include <atomic>
#include <chrono>
#include <memory>

#include <unicode/parseerr.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include "foundation/RegexKitLite.h"

namespace wf::regex_detail {

constexpr qsizetype kIntMax = 2147483647;
constexpr qsizetype kMaxKeys = 62;
constexpr size_t kCacheCapacity = 64;
constexpr qsizetype kTimeLimitBase = 1000;
constexpr qsizetype kTimeLimitCharsPerUnit = 100;
constexpr RKLRegexEnumerationOptions kValidEnumerationOptions =
    RKLRegexEnumerationCapturedStringsNotRequired | RKLRegexEnumerationReleaseStringReturnedByReplacementBlock |
    RKLRegexEnumerationFastCapturedStringsXXX;

const QString kCompileErrorText = QStringLiteral("There was an error compiling the regular expression.");
const QString kUnexpectedErrorText = QStringLiteral("The ICU library returned an unexpected error.");
const QString kEnumerationErrorText = QStringLiteral("An unexpected error occurred.");

std::atomic<bool>& timingEnabled();
std::atomic<quint64>& timedCalls();
std::atomic<quint64>& timedNanoseconds();
int& timingDepth();

// Counts the outermost engine call on this thread while timing is on.
class TimedCall {
public:
    TimedCall()
    {
        if (!timingEnabled().load(std::memory_order_relaxed))
            return;
        m_counted = true;
        if (timingDepth()++ == 0) {
            m_outer = true;
            m_start = std::chrono::steady_clock::now();
        }
    }
    ~TimedCall()
    {
        if (m_outer) {
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now() - m_start)
                                .count();
            timedNanoseconds().fetch_add(static_cast<quint64>(ns), std::memory_order_relaxed);
            timedCalls().fetch_add(1, std::memory_order_relaxed);
        }
        if (m_counted)
            --timingDepth();
    }
    TimedCall(const TimedCall&) = delete;
    TimedCall& operator=(const TimedCall&) = delete;

private:
    bool m_outer = false;
    bool m_counted = false;
    std::chrono::steady_clock::time_point m_start;
};

// Where an operation was entered from, for exception reasons.
struct Caller {
    const char* selector;
    bool mutableReceiver = false;
    bool classMethod = false;  // reported with "+", instance methods with "-"
};

[[noreturn]] void raise(const QString& name, const Caller& caller, const QString& message);
QString fromUnicode(const icu::UnicodeString& s);
// A read-only alias: the QString outlives every use of it.
icu::UnicodeString aliasOf(const QString& s, qsizetype location = 0, qsizetype length = -1);
QVariant rangeVariant(NSRange r);

// The parts of the error user info that every case shares.
struct ErrorContext {
    const QString* regex = nullptr;
    RKLRegexOptions options = 0;
    const QString* subject = nullptr;
    NSRange range = NSNotFoundRange;
    bool hasRange = false;
    const QString* replacement = nullptr;
    const QString* replaced = nullptr;  // the text replaced before the failure
    bool isReplace = false;
    bool isEnumeration = false;
    RKLRegexEnumerationOptions enumerationOptions = 0;
};

void fillError(RegexError* error, UErrorCode status, const QString& description, const ErrorContext& ctx,
               const UParseError* pe = nullptr);

struct CompiledRegex {
    std::shared_ptr<const icu::RegexPattern> pattern;
    qsizetype captureCount = -1;
};

// Compiles through the cache. A pattern that does not compile answers false
// and fills the error (when asked for) with ICU's status and position.
bool compiledRegex(const QString& regex, RKLRegexOptions options, const Caller& caller, RegexError* error,
                   const ErrorContext& ctx, CompiledRegex* out);
void clearPatternCache();

} // namespace wf::regex_detail
