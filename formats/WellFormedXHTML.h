#pragma once
// Pages served as XHTML must be well-formed XML: the web engine's XML parser
// stops at the first fatal error and shows only what came before it, under
// an error banner of its own (the "parsererror" element). Books are often
// not: a converter lets "<year>" or "&hellip;" through, a hand-edited
// chapter leaves a tag open or an "&" bare. The merged page of such a book
// would be cut short at that chapter.
//
// These functions check content documents with libxml2's XML parser, the
// parser the web engine itself uses for XHTML, and mend what fails it by
// reading it as a browser reads HTML (libxml2's HTML parser) and writing it
// out again as XHTML. Everything here is pure and thread-safe; the input is
// book text, untrusted: no entity is expanded, no DTD or network is read,
// and a document that declares entities of its own is mended rather than
// parsed as XML.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace wf::WellFormedXHTML {

// Named character references of HTML that XML does not predefine ("&hellip;",
// "&eacute;"), made numeric ("&#8230;"): they then mean the same whatever
// document type the merged page ends up with. Unknown names stay as written.
QString withNumericCharacterReferences(const QString& text);

// Whether the document (UTF-8; any encoding declaration is overridden) is
// well-formed and namespace-well-formed XML. A reference to an entity XML
// does not predefine counts as an error: the merged page declares none.
// why, when given, gets the parser's first complaint ("line 3: ...").
bool isWellFormed(QByteArrayView utf8, QString* why = nullptr);
bool isWellFormed(const QByteArray& utf8, QString* why = nullptr);
bool isWellFormed(const QString& text, QString* why = nullptr);

// The body content of a malformed document (what stands between its body
// tags) read as HTML and written out as XHTML. Text that merely looks like
// a tag ("<year>", "<name of author>": no element of HTML, SVG or MathML)
// stays text; a stray "&" and unknown references stay as written; open
// elements are closed where a browser closes them. Elements and attributes
// of undeclared name spaces are let go (their content stays).
QString repairedBodyContent(const QString& content);

// A whole content document, made fit for an XHTML page: named references
// made numeric, and, when it is still not well-formed, its body content
// mended (repairedBodyContent), the text around it kept; a well-formed one
// nested deeper than kMaxNestingDepth is flattened there, with a word to
// the reader (withNestingFlattened); one mended is flattened by mending,
// with the same word at its start. repaired (when
// given) tells whether it was mended. A document longer than
// kMaxMendedChars is not mended (mending may make it several times longer):
// the page that holds it goes out as HTML.
inline constexpr qsizetype kMaxMendedChars = qsizetype(4) << 20;
QString documentForXHTMLPage(const QString& text, bool* repaired = nullptr);
// The same for a text whose UTF-8 form the caller holds already (the bytes
// it was decoded from, byte for byte; empty for none): those are checked,
// rather than the text encoded once more.
QString documentForXHTMLPage(const QString& text, const QByteArray& utf8, bool* repaired = nullptr);

// Elements nested deeper than this are unwrapped in pages served as XHTML
// (their content stays): the web engine's HTML parser does the same to
// HTML pages, and a page nested thousands deep never finishes its layout.
inline constexpr int kMaxNestingDepth = 512;
// How deep the elements of well-formed markup nest (the deepest element's
// depth; 0 for text alone), found by scanning, not parsing.
int nestingDepth(QStringView xml);
// Well-formed markup with every element nested deeper than maxDepth that
// holds other elements unwrapped: its start and end tags go, its content
// stays, so the markup stays well-formed and nests maxDepth + 1 deep at
// most (elements that hold no element keep their tags, a paragraph its
// id). Where the first element was unwrapped, notice (when not empty;
// plain text) is put in as a paragraph. The markup as it is when it nests
// no deeper.
QString withNestingFlattened(const QString& xml, int maxDepth, const QString& notice);

// Whether laid-out markup holds the web engine's parse-error element: such
// markup shows a broken page and must never become the page cache.
bool holdsParserError(QByteArrayView markup);
bool holdsParserError(const QByteArray& markup);
bool holdsParserError(const QString& markup);

} // namespace wf::WellFormedXHTML
