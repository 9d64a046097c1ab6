#include "foundation/TextHelpers.h"

namespace wf {
namespace NSString_ZOdu {
uint32_t hexValue(const QString&) { return 0; }
QString stringByRemovingHTML(const QString& s) { return s; }
QString summaryTextFromHTML(const QString& s) { return s; }
QString titleTextFromHTML(const QString& s) { return s; }
QString normalised(const QString& s) { return s; }
QString firstNonBlankLine(const QString& s) { return s; }
QString firstWord(const QString& s) { return s; }
QString trim(const QString& s) { return s.trimmed(); }
bool isBlank(const QString& s) { return s.trimmed().isEmpty(); }
qsizetype indexOfCharacterInString(const QString&, char, qsizetype) { return NSNotFound; }
bool hasCharacter(const QString&, char) { return false; }
QString stringByDeletingLastURLComponent(const QString& s) { return s; }
QString stringByAppendingURLComponent(const QString& s, const QString&) { return s; }
QString stringByEscapingExtendedCharacters(const QString& s) { return s; }
QString stringByUnescapingExtendedCharacters(const QString& s) { return s; }
QString mapEntityToString(const QString& e) { return e; }
QString convertStringToValidPath(const QString& s) { return s; }
QString baseURL(const QString& s) { return s; }
int numericCompare(const QString&, const QString&) { return 0; }
} // namespace NSString_ZOdu
namespace NSArray_ZOdu {
qsizetype indexOfStringInArray(const QStringList&, const QString&) { return NSNotFound; }
QVariantList arrayByExpandingAllArrayObjects(std::initializer_list<QVariant>) { return {}; }
} // namespace NSArray_ZOdu
} // namespace wf
