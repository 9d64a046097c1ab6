// Any bytes as a content document of a book (UTF-8, invalid sequences
// replaced): the well-formedness check, the named references made numeric,
// and the mending of a document that fails the check. What the mending
// writes must be XML: a page served as XHTML holds it; and no page nests
// deeper than the bound.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

#include "formats/WellFormedXHTML.h"

using namespace wf::WellFormedXHTML;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray raw(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = QString::fromUtf8(raw);
    (void)isWellFormed(raw);
    (void)holdsParserError(raw);
    (void)withNumericCharacterReferences(text);
    const QString body = repairedBodyContent(text);
    if (!isWellFormed(QStringLiteral("<div xmlns=\"http://www.w3.org/1999/xhtml\">") + body + QStringLiteral("</div>")))
        __builtin_trap();  // the mended body is XML
    bool repaired = false;
    const QString page = documentForXHTMLPage(text, &repaired);
    // A well-formed page never nests past the bound the web engine can lay out.
    if (!repaired && page.size() < (qsizetype(1) << 16) && isWellFormed(page)
        && nestingDepth(page) > kMaxNestingDepth + 1)
        __builtin_trap();
    return 0;
}
