#include "foundation/RegexKitLite.h"

namespace wf {

RegexException::RegexException(QString name, QString reason, QVariantMap userInfo)
    : m_name(std::move(name)), m_reason(std::move(reason)), m_userInfo(std::move(userInfo)),
      m_what(m_reason.toUtf8())
{
}

namespace NSString_ZOdu {

void clearStringCache() {}
void flushCachedRegexData(const QString&) {}
qsizetype captureCountForRegex(const QString& regex) { return captureCountForRegex(regex, 0, nullptr); }
qsizetype captureCountForRegex(const QString&, RKLRegexOptions, RegexError*) { return -1; }
qsizetype captureCount(const QString& self) { return captureCountForRegex(self, 0, nullptr); }
qsizetype captureCountWithOptions(const QString& self, RKLRegexOptions o, RegexError* e) { return captureCountForRegex(self, o, e); }
bool isRegexValid(const QString& self) { return captureCount(self) >= 0; }
bool isRegexValidWithOptions(const QString& self, RKLRegexOptions o, RegexError* e) { return captureCountForRegex(self, o, e) >= 0; }

bool isMatchedByRegex(const QString&, const QString&) { return false; }
bool isMatchedByRegex(const QString&, const QString&, NSRange) { return false; }
bool isMatchedByRegex(const QString&, const QString&, RKLRegexOptions, NSRange, RegexError*) { return false; }
NSRange rangeOfRegex(const QString&, const QString&) { return NSNotFoundRange; }
NSRange rangeOfRegex(const QString&, const QString&, qsizetype) { return NSNotFoundRange; }
NSRange rangeOfRegex(const QString&, const QString&, NSRange) { return NSNotFoundRange; }
NSRange rangeOfRegex(const QString&, const QString&, RKLRegexOptions, NSRange, qsizetype, RegexError*) { return NSNotFoundRange; }
QString stringByMatching(const QString&, const QString&) { return {}; }
QString stringByMatching(const QString&, const QString&, qsizetype) { return {}; }
QString stringByMatching(const QString&, const QString&, NSRange) { return {}; }
QString stringByMatching(const QString&, const QString&, RKLRegexOptions, NSRange, qsizetype, RegexError*) { return {}; }
QStringList componentsSeparatedByRegex(const QString&, const QString&) { return {}; }
QStringList componentsSeparatedByRegex(const QString&, const QString&, NSRange) { return {}; }
QStringList componentsSeparatedByRegex(const QString&, const QString&, RKLRegexOptions, NSRange, RegexError*) { return {}; }
QStringList componentsMatchedByRegex(const QString&, const QString&) { return {}; }
QStringList componentsMatchedByRegex(const QString&, const QString&, qsizetype) { return {}; }
QStringList componentsMatchedByRegex(const QString&, const QString&, NSRange) { return {}; }
QStringList componentsMatchedByRegex(const QString&, const QString&, RKLRegexOptions, NSRange, qsizetype, RegexError*) { return {}; }
QStringList captureComponentsMatchedByRegex(const QString&, const QString&) { return {}; }
QStringList captureComponentsMatchedByRegex(const QString&, const QString&, NSRange) { return {}; }
QStringList captureComponentsMatchedByRegex(const QString&, const QString&, RKLRegexOptions, NSRange, RegexError*) { return {}; }
QList<QStringList> arrayOfCaptureComponentsMatchedByRegex(const QString&, const QString&) { return {}; }
QList<QStringList> arrayOfCaptureComponentsMatchedByRegex(const QString&, const QString&, NSRange) { return {}; }
QList<QStringList> arrayOfCaptureComponentsMatchedByRegex(const QString&, const QString&, RKLRegexOptions, NSRange, RegexError*) { return {}; }
QMap<QString, QString> dictionaryByMatchingRegex(const QString&, const QString&, const RKLKeysAndCaptures&) { return {}; }
QMap<QString, QString> dictionaryByMatchingRegex(const QString&, const QString&, NSRange, const RKLKeysAndCaptures&) { return {}; }
QMap<QString, QString> dictionaryByMatchingRegex(const QString&, const QString&, RKLRegexOptions, NSRange, RegexError*, const RKLKeysAndCaptures&) { return {}; }
QMap<QString, QString> dictionaryByMatchingRegex(const QString&, const QString&, RKLRegexOptions, NSRange, RegexError*, const QStringList&, const std::vector<int>&, qsizetype) { return {}; }
QList<QMap<QString, QString>> arrayOfDictionariesByMatchingRegex(const QString&, const QString&, const RKLKeysAndCaptures&) { return {}; }
QList<QMap<QString, QString>> arrayOfDictionariesByMatchingRegex(const QString&, const QString&, NSRange, const RKLKeysAndCaptures&) { return {}; }
QList<QMap<QString, QString>> arrayOfDictionariesByMatchingRegex(const QString&, const QString&, RKLRegexOptions, NSRange, RegexError*, const RKLKeysAndCaptures&) { return {}; }
QList<QMap<QString, QString>> arrayOfDictionariesByMatchingRegex(const QString&, const QString&, RKLRegexOptions, NSRange, RegexError*, const QStringList&, const std::vector<int>&, qsizetype) { return {}; }
QString stringByReplacingOccurrencesOfRegex(const QString& s, const QString&, const QString&) { return s; }
QString stringByReplacingOccurrencesOfRegex(const QString& s, const QString&, const QString&, NSRange) { return s; }
QString stringByReplacingOccurrencesOfRegex(const QString& s, const QString&, const QString&, RKLRegexOptions, NSRange, RegexError*) { return s; }
bool enumerateStringsMatchedByRegex(const QString&, const QString&, const RKLMatchEnumerationBlock&) { return true; }
bool enumerateStringsMatchedByRegex(const QString&, const QString&, RKLRegexOptions, NSRange, RegexError*, RKLRegexEnumerationOptions, const RKLMatchEnumerationBlock&) { return true; }
bool enumerateStringsSeparatedByRegex(const QString&, const QString&, const RKLMatchEnumerationBlock&) { return true; }
bool enumerateStringsSeparatedByRegex(const QString&, const QString&, RKLRegexOptions, NSRange, RegexError*, RKLRegexEnumerationOptions, const RKLMatchEnumerationBlock&) { return true; }
QString stringByReplacingOccurrencesOfRegex(const QString& s, const QString&, const RKLReplaceEnumerationBlock&) { return s; }
QString stringByReplacingOccurrencesOfRegex(const QString& s, const QString&, RKLRegexOptions, NSRange, RegexError*, RKLRegexEnumerationOptions, const RKLReplaceEnumerationBlock&) { return s; }

} // namespace NSString_ZOdu

namespace CFDFExtensions {
qsizetype replaceOccurrencesOfRegex(QString&, const QString&, const QString&) { return 0; }
qsizetype replaceOccurrencesOfRegex(QString&, const QString&, const QString&, NSRange) { return 0; }
qsizetype replaceOccurrencesOfRegex(QString&, const QString&, const QString&, RKLRegexOptions, NSRange, RegexError*) { return 0; }
qsizetype replaceOccurrencesOfRegex(QString&, const QString&, const RKLReplaceEnumerationBlock&) { return 0; }
qsizetype replaceOccurrencesOfRegex(QString&, const QString&, RKLRegexOptions, NSRange, RegexError*, RKLRegexEnumerationOptions, const RKLReplaceEnumerationBlock&) { return 0; }
} // namespace CFDFExtensions

} // namespace wf
