#pragma once
// Regular expressions over QString, with ICU's syntax and ICU's "$1"
// replacement templates. The book readers rewrite HTML with these, so the
// pattern language must be exactly ICU's (not QRegularExpression's PCRE).
//
// Every range is in UTF-16 units of the subject, like QString itself.
// Compiled patterns are kept in a small process-wide cache keyed by pattern
// text and options; every call matches with a matcher of its own outside the
// cache lock, so any thread may call in, and a callback may call in again.
//
// A failed operation answers a null QString, an empty list or map,
// {NSNotFound, 0} or -1, and the error out-parameter says why: a pattern
// that does not compile, a template naming a missing group, or ICU giving up
// on book text (a search may cost at most about 100 engine steps per
// character searched, so hostile text cannot make a rewrite hang; it fails
// with U_REGEX_TIME_OUT instead). Such failures never throw: callers rewrite
// untrusted pages. Programming errors (a null pattern, a range beyond the
// subject, a capture the pattern does not have) throw RegexException before
// any work is done. A null subject is an empty text.
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <vector>

#include "platform/Error.h"

namespace wf {

inline constexpr qsizetype NSNotFound = std::numeric_limits<qsizetype>::max();
// As a range length: up to the end of the subject.
inline constexpr qsizetype NSUIntegerMax = std::numeric_limits<qsizetype>::max();

struct NSRange {
    qsizetype location = 0;
    qsizetype length = 0;

    constexpr qsizetype end() const { return location + length; }
    constexpr bool isNotFound() const { return location == NSNotFound; }
    friend constexpr bool operator==(const NSRange&, const NSRange&) = default;
};

inline constexpr NSRange NSNotFoundRange{NSNotFound, 0};
inline constexpr NSRange NSWholeStringRange{0, NSUIntegerMax};

// ICU's regular-expression flags, handed to ICU unchanged.
using RKLRegexOptions = uint32_t;
inline constexpr RKLRegexOptions RKLNoOptions = 0;
inline constexpr RKLRegexOptions RKLCaseless = 2;
inline constexpr RKLRegexOptions RKLComments = 4;
inline constexpr RKLRegexOptions RKLMultiline = 8;
inline constexpr RKLRegexOptions RKLDotAll = 32;
inline constexpr RKLRegexOptions RKLUnicodeWordBoundaries = 256;

using RKLRegexEnumerationOptions = uint32_t;
inline constexpr RKLRegexEnumerationOptions RKLRegexEnumerationNoOptions = 0;
inline constexpr RKLRegexEnumerationOptions RKLRegexEnumerationCapturedStringsNotRequired = 0x200;
inline constexpr RKLRegexEnumerationOptions RKLRegexEnumerationReleaseStringReturnedByReplacementBlock = 0x400;
inline constexpr RKLRegexEnumerationOptions RKLRegexEnumerationFastCapturedStringsXXX = 0x800;

// Operation codes, kept for the error user info and the tests.
enum RKLRegexOp : int {
    RKLSplitOp = 1,
    RKLReplaceOp = 2,
    RKLRangeOp = 3,
    RKLArrayOfStringsOp = 4,
    RKLArrayOfCapturesOp = 5,
    RKLCapturesArrayOp = 6,
    RKLDictionaryOfCapturesOp = 7,
    RKLArrayOfDictionariesOfCapturesOp = 8,
    RKLReplaceMutable = 16,
    RKLSubcapturesArray = 32,
};

inline const QString RKLICURegexErrorDomain = QStringLiteral("RKLICURegexErrorDomain");
inline const QString RKLICURegexException = QStringLiteral("RKLICURegexException");
inline const QString NSInvalidArgumentException = QStringLiteral("NSInvalidArgumentException");
inline const QString NSInternalInconsistencyException = QStringLiteral("NSInternalInconsistencyException");
inline const QString NSRangeException = QStringLiteral("NSRangeException");

// User-info keys of errors and exceptions.
inline const QString RKLICURegexRegexErrorKey = QStringLiteral("RKLICURegexRegex");
inline const QString RKLICURegexRegexOptionsErrorKey = QStringLiteral("RKLICURegexRegexOptions");
inline const QString RKLICURegexErrorCodeErrorKey = QStringLiteral("RKLICURegexErrorCode");
inline const QString RKLICURegexErrorNameErrorKey = QStringLiteral("RKLICURegexErrorName");
inline const QString RKLICURegexLineErrorKey = QStringLiteral("RKLICURegexLine");
inline const QString RKLICURegexOffsetErrorKey = QStringLiteral("RKLICURegexOffset");
inline const QString RKLICURegexPreContextErrorKey = QStringLiteral("RKLICURegexPreContext");
inline const QString RKLICURegexPostContextErrorKey = QStringLiteral("RKLICURegexPostContext");
inline const QString RKLICURegexSubjectStringErrorKey = QStringLiteral("RKLICURegexSubjectString");
inline const QString RKLICURegexSubjectRangeErrorKey = QStringLiteral("RKLICURegexSubjectRange");
inline const QString RKLICURegexReplacementStringErrorKey = QStringLiteral("RKLICURegexReplacementString");
inline const QString RKLICURegexReplacedStringErrorKey = QStringLiteral("RKLICURegexReplacedString");
inline const QString RKLICURegexReplacedCountErrorKey = QStringLiteral("RKLICURegexReplacedCount");
inline const QString RKLICURegexEnumerationOptionsErrorKey = QStringLiteral("RKLICURegexEnumerationOptions");
inline const QString NSLocalizedDescriptionKey = QStringLiteral("NSLocalizedDescription");
inline const QString NSLocalizedFailureReasonErrorKey = QStringLiteral("NSLocalizedFailureReason");

// An error of the engine: domain RKLICURegexErrorDomain, the ICU status as
// code, the description as reason, and the user info above. For a pattern
// that does not compile the user info carries line, offset and the text
// around the fault.
struct RegexError : Error {
    QVariantMap userInfo;

    int line() const { return userInfo.value(RKLICURegexLineErrorKey, -1).toInt(); }
    int offset() const { return userInfo.value(RKLICURegexOffsetErrorKey, -1).toInt(); }
    QString preContext() const { return userInfo.value(RKLICURegexPreContextErrorKey).toString(); }
    QString postContext() const { return userInfo.value(RKLICURegexPostContextErrorKey).toString(); }
    QString failureReason() const { return userInfo.value(NSLocalizedFailureReasonErrorKey).toString(); }
};

// Raised for programming errors. name is one of the exception names above;
// reason is "*** -[NSString selector]: message", with "+" in place of "-"
// for the class methods (captureCountForRegex).
class RegexException : public std::exception {
public:
    RegexException(QString name, QString reason, QVariantMap userInfo = {});
    const char* what() const noexcept override { return m_what.constData(); }
    const QString& name() const { return m_name; }
    const QString& reason() const { return m_reason; }
    const QVariantMap& userInfo() const { return m_userInfo; }

private:
    QString m_name;
    QString m_reason;
    QVariantMap m_userInfo;
    QByteArray m_what;
};

// Callbacks. count is the number of strings and ranges: the whole match (or
// the piece, for a split) and captures 1..n. A capture that took no part has
// the range {NSNotFound, 0} and the empty string. With
// RKLRegexEnumerationCapturedStringsNotRequired the strings are all null.
// Setting *stop ends the enumeration after this call.
using RKLMatchEnumerationBlock =
    std::function<void(qsizetype count, const QString* capturedStrings, const NSRange* capturedRanges,
                       bool* stop)>;
// Answers the text that replaces the match; a null QString drops the match.
using RKLReplaceEnumerationBlock =
    std::function<QString(qsizetype count, const QString* capturedStrings, const NSRange* capturedRanges,
                          bool* stop)>;

// Keys and capture numbers of the dictionary operations, in pairs.
using RKLKeysAndCaptures = std::vector<std::pair<QString, int>>;

namespace NSString_ZOdu {

// ---- patterns and the cache ------------------------------------------------

// Forgets every compiled pattern.
void clearStringCache();
// Kept for callers that changed a string behind the engine's back; subjects
// are never cached here, so there is nothing to drop.
void flushCachedRegexData(const QString& self);

qsizetype captureCountForRegex(const QString& regex);
qsizetype captureCountForRegex(const QString& regex, RKLRegexOptions options, RegexError* error);
// The receiver is the pattern.
qsizetype captureCount(const QString& self);
qsizetype captureCountWithOptions(const QString& self, RKLRegexOptions options, RegexError* error);
bool isRegexValid(const QString& self);
bool isRegexValidWithOptions(const QString& self, RKLRegexOptions options, RegexError* error);

// ---- matching ------------------------------------------------------------------

bool isMatchedByRegex(const QString& self, const QString& regex);
bool isMatchedByRegex(const QString& self, const QString& regex, NSRange range);
bool isMatchedByRegex(const QString& self, const QString& regex, RKLRegexOptions options, NSRange range,
                      RegexError* error);

NSRange rangeOfRegex(const QString& self, const QString& regex);
NSRange rangeOfRegex(const QString& self, const QString& regex, qsizetype capture);
NSRange rangeOfRegex(const QString& self, const QString& regex, NSRange range);
NSRange rangeOfRegex(const QString& self, const QString& regex, RKLRegexOptions options, NSRange range,
                     qsizetype capture, RegexError* error);

// Null when there is no match or the capture took no part.
QString stringByMatching(const QString& self, const QString& regex);
QString stringByMatching(const QString& self, const QString& regex, qsizetype capture);
QString stringByMatching(const QString& self, const QString& regex, NSRange range);
QString stringByMatching(const QString& self, const QString& regex, RKLRegexOptions options, NSRange range,
                         qsizetype capture, RegexError* error);

// ---- splitting and collecting --------------------------------------------------

QStringList componentsSeparatedByRegex(const QString& self, const QString& regex);
QStringList componentsSeparatedByRegex(const QString& self, const QString& regex, NSRange range);
QStringList componentsSeparatedByRegex(const QString& self, const QString& regex, RKLRegexOptions options,
                                       NSRange range, RegexError* error);

QStringList componentsMatchedByRegex(const QString& self, const QString& regex);
QStringList componentsMatchedByRegex(const QString& self, const QString& regex, qsizetype capture);
QStringList componentsMatchedByRegex(const QString& self, const QString& regex, NSRange range);
QStringList componentsMatchedByRegex(const QString& self, const QString& regex, RKLRegexOptions options,
                                     NSRange range, qsizetype capture, RegexError* error);

QStringList captureComponentsMatchedByRegex(const QString& self, const QString& regex);
QStringList captureComponentsMatchedByRegex(const QString& self, const QString& regex, NSRange range);
QStringList captureComponentsMatchedByRegex(const QString& self, const QString& regex, RKLRegexOptions options,
                                            NSRange range, RegexError* error);

QList<QStringList> arrayOfCaptureComponentsMatchedByRegex(const QString& self, const QString& regex);
QList<QStringList> arrayOfCaptureComponentsMatchedByRegex(const QString& self, const QString& regex,
                                                          NSRange range);
QList<QStringList> arrayOfCaptureComponentsMatchedByRegex(const QString& self, const QString& regex,
                                                          RKLRegexOptions options, NSRange range,
                                                          RegexError* error);

// ---- dictionaries of captures ----------------------------------------------------
// Keys and capture numbers pair up; at most 62 pairs are read. A key whose
// capture took no part is absent; one whose capture matched nothing maps to "".

QMap<QString, QString> dictionaryByMatchingRegex(const QString& self, const QString& regex,
                                                 const RKLKeysAndCaptures& keysAndCaptures);
QMap<QString, QString> dictionaryByMatchingRegex(const QString& self, const QString& regex, NSRange range,
                                                 const RKLKeysAndCaptures& keysAndCaptures);
QMap<QString, QString> dictionaryByMatchingRegex(const QString& self, const QString& regex,
                                                 RKLRegexOptions options, NSRange range, RegexError* error,
                                                 const RKLKeysAndCaptures& keysAndCaptures);
QMap<QString, QString> dictionaryByMatchingRegex(const QString& self, const QString& regex,
                                                 RKLRegexOptions options, NSRange range, RegexError* error,
                                                 const QStringList& keys, const std::vector<int>& captures,
                                                 qsizetype count);

QList<QMap<QString, QString>> arrayOfDictionariesByMatchingRegex(const QString& self, const QString& regex,
                                                                 const RKLKeysAndCaptures& keysAndCaptures);
QList<QMap<QString, QString>> arrayOfDictionariesByMatchingRegex(const QString& self, const QString& regex,
                                                                 NSRange range,
                                                                 const RKLKeysAndCaptures& keysAndCaptures);
QList<QMap<QString, QString>> arrayOfDictionariesByMatchingRegex(const QString& self, const QString& regex,
                                                                 RKLRegexOptions options, NSRange range,
                                                                 RegexError* error,
                                                                 const RKLKeysAndCaptures& keysAndCaptures);
QList<QMap<QString, QString>> arrayOfDictionariesByMatchingRegex(const QString& self, const QString& regex,
                                                                 RKLRegexOptions options, NSRange range,
                                                                 RegexError* error, const QStringList& keys,
                                                                 const std::vector<int>& captures,
                                                                 qsizetype count);

// ---- replacing ---------------------------------------------------------------------
// Answers the text of the range only, with every match replaced by the
// template ("$1" is capture 1, "\$" a dollar sign). Null on failure.
QString stringByReplacingOccurrencesOfRegex(const QString& self, const QString& regex,
                                            const QString& replacement);
QString stringByReplacingOccurrencesOfRegex(const QString& self, const QString& regex,
                                            const QString& replacement, NSRange range);
QString stringByReplacingOccurrencesOfRegex(const QString& self, const QString& regex,
                                            const QString& replacement, RKLRegexOptions options,
                                            NSRange range, RegexError* error);

// ---- enumeration ---------------------------------------------------------------------
// Answer true when the enumeration ran without error.
bool enumerateStringsMatchedByRegex(const QString& self, const QString& regex,
                                    const RKLMatchEnumerationBlock& block);
bool enumerateStringsMatchedByRegex(const QString& self, const QString& regex, RKLRegexOptions options,
                                    NSRange range, RegexError* error,
                                    RKLRegexEnumerationOptions enumerationOptions,
                                    const RKLMatchEnumerationBlock& block);
bool enumerateStringsSeparatedByRegex(const QString& self, const QString& regex,
                                      const RKLMatchEnumerationBlock& block);
bool enumerateStringsSeparatedByRegex(const QString& self, const QString& regex, RKLRegexOptions options,
                                      NSRange range, RegexError* error,
                                      RKLRegexEnumerationOptions enumerationOptions,
                                      const RKLMatchEnumerationBlock& block);

QString stringByReplacingOccurrencesOfRegex(const QString& self, const QString& regex,
                                            const RKLReplaceEnumerationBlock& block);
QString stringByReplacingOccurrencesOfRegex(const QString& self, const QString& regex, RKLRegexOptions options,
                                            NSRange range, RegexError* error,
                                            RKLRegexEnumerationOptions enumerationOptions,
                                            const RKLReplaceEnumerationBlock& block);

} // namespace NSString_ZOdu

// Time spent inside the engine, so that a benchmark can tell how much of a
// larger job is regular-expression work. Off by default (one relaxed atomic
// load per call); a call made from inside a callback is counted within its
// outer call only, and an enumeration's time includes its callbacks.
namespace RKLTiming {
struct Totals {
    quint64 calls = 0;
    quint64 nanoseconds = 0;
};
void setEnabled(bool enabled);
Totals totals();
void reset();
} // namespace RKLTiming

namespace CFDFExtensions {

// In-place replacement of the searched range of self. Answer the number of
// replacements, 0 (self untouched) without a match, -1 on failure (self
// untouched). self changes once, after all matching is done.
qsizetype replaceOccurrencesOfRegex(QString& self, const QString& regex, const QString& replacement);
qsizetype replaceOccurrencesOfRegex(QString& self, const QString& regex, const QString& replacement,
                                    NSRange range);
qsizetype replaceOccurrencesOfRegex(QString& self, const QString& regex, const QString& replacement,
                                    RKLRegexOptions options, NSRange range, RegexError* error);

qsizetype replaceOccurrencesOfRegex(QString& self, const QString& regex, const RKLReplaceEnumerationBlock& block);
qsizetype replaceOccurrencesOfRegex(QString& self, const QString& regex, RKLRegexOptions options, NSRange range,
                                    RegexError* error, RKLRegexEnumerationOptions enumerationOptions,
                                    const RKLReplaceEnumerationBlock& block);

} // namespace CFDFExtensions

} // namespace wf
