// fb2HandleNode: one node of a FictionBook document at a time, as the text
// reader hands them over. The markup written keeps itself whole whatever
// the book does: every "section" end closes exactly what its start opened,
// an empty element (<section/>, <a/>, <p/>) is ended where it starts, one
// element at most carries the cover image's id, and nothing of the book
// reaches the page unescaped.
#include "formats/fb2/FB2Reader.h"

#include <QUrl>

#include <libxml/tree.h>
#include <libxml/xmlreader.h>

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "formats/DocOutline.h"
#include "formats/MergedBookPage.h"
#include "formats/fb2/FB2FileInfo.h"

namespace wf {

namespace {

enum class Element {
    Other,
    FictionBook,
    Description,
    TitleInfo,
    PublishInfo,
    Genre,
    Annotation,
    BookTitle,
    Author,
    FirstName,
    MiddleName,
    LastName,
    Date,
    Lang,
    Publisher,
    Isbn,
    Body,
    Binary,
    Section,
    Title,
    Epigraph,
    Subtitle,
    P,
    Poem,
    Stanza,
    V,
    Strong,
    Emphasis,
    Cite,
    EmptyLine,
    A,
    Image,
    Table,
    Tr,
    Td,
    Th,
};

bool is(const char* name, const char* literal)
{
    return std::strcmp(name, literal) == 0;
}

// Names are compared exactly, by their local part, so a document that
// puts the FictionBook name space under a prefix reads the same.
Element elementOf(const char* name)
{
    switch (name[0]) {
    case 'F':
        return is(name, "FictionBook") ? Element::FictionBook : Element::Other;
    case 'a':
        if (name[1] == '\0')
            return Element::A;
        if (is(name, "annotation"))
            return Element::Annotation;
        if (is(name, "author"))
            return Element::Author;
        break;
    case 'b':
        if (is(name, "body"))
            return Element::Body;
        if (is(name, "binary"))
            return Element::Binary;
        if (is(name, "book-title"))
            return Element::BookTitle;
        break;
    case 'c':
        return is(name, "cite") ? Element::Cite : Element::Other;
    case 'd':
        if (is(name, "description"))
            return Element::Description;
        if (is(name, "date"))
            return Element::Date;
        break;
    case 'e':
        if (is(name, "emphasis"))
            return Element::Emphasis;
        if (is(name, "epigraph"))
            return Element::Epigraph;
        if (is(name, "empty-line"))
            return Element::EmptyLine;
        break;
    case 'f':
        return is(name, "first-name") ? Element::FirstName : Element::Other;
    case 'g':
        return is(name, "genre") ? Element::Genre : Element::Other;
    case 'i':
        if (is(name, "image"))
            return Element::Image;
        if (is(name, "isbn"))
            return Element::Isbn;
        break;
    case 'l':
        if (is(name, "lang"))
            return Element::Lang;
        if (is(name, "last-name"))
            return Element::LastName;
        break;
    case 'm':
        return is(name, "middle-name") ? Element::MiddleName : Element::Other;
    case 'p':
        if (name[1] == '\0')
            return Element::P;
        if (is(name, "poem"))
            return Element::Poem;
        if (is(name, "publish-info"))
            return Element::PublishInfo;
        if (is(name, "publisher"))
            return Element::Publisher;
        break;
    case 's':
        if (is(name, "section"))
            return Element::Section;
        if (is(name, "strong"))
            return Element::Strong;
        if (is(name, "subtitle"))
            return Element::Subtitle;
        if (is(name, "stanza"))
            return Element::Stanza;
        break;
    case 't':
        if (is(name, "title"))
            return Element::Title;
        if (is(name, "title-info"))
            return Element::TitleInfo;
        if (is(name, "table"))
            return Element::Table;
        if (is(name, "tr"))
            return Element::Tr;
        if (is(name, "td"))
            return Element::Td;
        if (is(name, "th"))
            return Element::Th;
        break;
    case 'v':
        return name[1] == '\0' ? Element::V : Element::Other;
    default:
        break;
    }
    return Element::Other;
}

// Where the next of the four characters appendEscaped writes as entities
// is, from k on; length when there is none. Most text has none at all.
qsizetype nextFb2CharToEscape(const char* text, qsizetype k, qsizetype length)
{
#ifdef __SSE2__
    const __m128i amp = _mm_set1_epi8('&');
    const __m128i lt = _mm_set1_epi8('<');
    const __m128i gt = _mm_set1_epi8('>');
    const __m128i quote = _mm_set1_epi8('"');
    for (; k + 16 <= length; k += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + k));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, lt)),
                                         _mm_or_si128(_mm_cmpeq_epi8(v, gt), _mm_cmpeq_epi8(v, quote)));
        if (const int mask = _mm_movemask_epi8(hit))
            return k + __builtin_ctz(unsigned(mask));
    }
#endif
    for (; k < length; ++k) {
        const char c = text[k];
        if (c == '&' || c == '<' || c == '>' || c == '"')
            return k;
    }
    return length;
}

// Book text into our HTML: the four characters that could end an
// attribute or start a tag are written as entities.
void appendEscaped(QByteArray& out, const char* text, qsizetype length)
{
    qsizetype from = 0;
    for (qsizetype k = nextFb2CharToEscape(text, 0, length); k < length;
         k = nextFb2CharToEscape(text, k + 1, length)) {
        const char* entity = nullptr;
        switch (text[k]) {
        case '&':
            entity = "&amp;";
            break;
        case '<':
            entity = "&lt;";
            break;
        case '>':
            entity = "&gt;";
            break;
        case '"':
            entity = "&quot;";
            break;
        default:
            continue;
        }
        out.append(text + from, k - from);
        out.append(entity);
        from = k + 1;
    }
    out.append(text + from, length - from);
}

void appendEscaped(QByteArray& out, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    appendEscaped(out, utf8.constData(), utf8.size());
}

// The value of an attribute, entities resolved.
QString valueOf(xmlAttr* attribute)
{
    xmlNode* child = attribute->children;
    if (child && !child->next && child->type == XML_TEXT_NODE)
        return QString::fromUtf8(reinterpret_cast<const char*>(child->content));
    xmlChar* value = xmlNodeListGetString(attribute->doc, child, 1);
    const QString text = value ? QString::fromUtf8(reinterpret_cast<const char*>(value)) : QString();
    xmlFree(value);
    return text;
}

const char* nameOf(const xmlAttr* attribute)
{
    return attribute->name ? reinterpret_cast<const char*>(attribute->name) : "";
}
const char* prefixOf(const xmlAttr* attribute)
{
    return attribute->ns && attribute->ns->prefix ? reinterpret_cast<const char*>(attribute->ns->prefix) : nullptr;
}

// The attribute of that qualified name ("id", "type", "l:href"); null when
// there is none. A prefix the document never declared stays part of the
// name, so it is matched both ways.
QString attribute(xmlNode* node, const char* prefix, const char* local)
{
    if (!node || node->type != XML_ELEMENT_NODE)
        return QString();
    for (xmlAttr* a = node->properties; a; a = a->next) {
        const char* name = nameOf(a);
        const char* ownPrefix = prefixOf(a);
        if (!prefix) {
            if (!ownPrefix && is(name, local))
                return valueOf(a);
            continue;
        }
        if (ownPrefix && is(ownPrefix, prefix) && is(name, local))
            return valueOf(a);
        const size_t p = std::strlen(prefix);
        if (!ownPrefix && std::strncmp(name, prefix, p) == 0 && name[p] == ':' && is(name + p + 1, local))
            return valueOf(a);
    }
    return QString();
}

// The value of the first attribute whose name ends in ":href".
QString firstHref(xmlNode* node)
{
    if (!node || node->type != XML_ELEMENT_NODE)
        return QString();
    for (xmlAttr* a = node->properties; a; a = a->next) {
        const char* name = nameOf(a);
        if (prefixOf(a) && is(name, "href"))
            return valueOf(a);
        const size_t n = std::strlen(name);
        if (!prefixOf(a) && n > 5 && is(name + n - 5, ":href"))
            return valueOf(a);
    }
    return QString();
}

// <a name="fb2.section0001">&#160;</a>: the prefix and the number, at least
// four digits.
QByteArray sectionAnchor(const char* prefix, int number)
{
    return QByteArray("<a name=\"") + prefix + QByteArray::number(number).rightJustified(4, '0') + "\">&#160;</a>";
}

QByteArray fileSectionStart(int number)
{
    return QByteArray("<div id=\"wf_fs_") + QByteArray::number(number) + "\" class=\"wf_filesection\">";
}

const char kSeparatorAfterSection[] = "</div><div class=\"page-break-after-always\"></div>";

// What one call works with.
struct Node {
    xmlTextReader* reader;
    FB2NodeState& s;
    QByteArray* page;
    FB2Handle* handle;
    FB2FileInfo* info;
    DocOutline* outline;
    bool lazyImages;

    void append(const char* markup) const
    {
        if (page)
            page->append(markup);
    }
    void append(const QByteArray& markup) const
    {
        if (page)
            page->append(markup);
    }
    // Opens a paragraph or heading unless one is open; its end is written
    // when the element that holds the text ends.
    void openBlock(const char* start, const char* end) const
    {
        if (s.openBlockEnd)
            return;
        append(start);
        s.openBlockEnd = end;
        s.paragraphOpened = true;
    }
    void closeBlock() const
    {
        if (s.openBlockEnd)
            append(s.openBlockEnd);
        s.openBlockEnd = nullptr;
        s.paragraphOpened = false;
    }
};

void startSection(const Node& n, int depth)
{
    FB2NodeState& s = n.s;
    const QString id = attribute(xmlTextReaderCurrentNode(n.reader), nullptr, "id");
    if (!id.isEmpty() && s.noteTargets.contains(id)) {
        // The first note opens the notes' own file section, which stays
        // open until the body ends; every note is a note section in it.
        if (!s.inNotesPart) {
            s.inSection = true;
            ++s.sectionCounter;
            n.append(sectionAnchor("fb2.section", s.sectionCounter));
            n.append(fileSectionStart(s.sectionCounter));
            s.notesFileSectionOpen = true;
        }
        s.inNotesPart = true;
        s.inNoteSection = true;
        if (n.page) {
            n.page->append("<div id=\"");
            appendEscaped(*n.page, id);
            n.page->append("\" class=\"wf_notesection\">");
        }
        s.sections.append({FB2NodeState::SectionKind::Note, depth, false, 0});
        return;
    }
    if (s.inNotesPart) {
        // A section of the notes that no link names keeps its own id, if
        // it has one, so that links into it still work.
        s.inNoteSection = true;
        if (n.page) {
            n.page->append("<div");
            if (!id.isEmpty()) {
                n.page->append(" id=\"");
                appendEscaped(*n.page, id);
                n.page->append("\"");
            }
            n.page->append(" class=\"wf_notesection\">");
        }
        s.sections.append({FB2NodeState::SectionKind::Note, depth, false, 0});
        return;
    }
    if (s.inSection || s.nestedSectionDepth > 0) {
        ++s.nestedSectionCounter;
        ++s.nestedSectionDepth;
        // The parser takes any depth; the contents (a tree walked and freed
        // recursively) stop growing deeper at a depth no book needs.
        const bool entry = s.nestedSectionDepth < kFB2MaxContentsDepth;
        s.sectionStarted = entry;
        n.append("<div class=\"wf_fb2_subsect\">");
        n.append(sectionAnchor("fb2.section.sub", s.nestedSectionCounter));
        s.sections.append({FB2NodeState::SectionKind::Nested, depth, entry, s.nestedSectionCounter});
        return;
    }
    s.inSection = true;
    ++s.sectionCounter;
    s.sectionStarted = true;
    n.append(sectionAnchor("fb2.section", s.sectionCounter));
    n.append(fileSectionStart(s.sectionCounter));
    s.sections.append({FB2NodeState::SectionKind::TopLevel, depth, true, s.sectionCounter});
}

// A table of a body, its rows and cells. A row is written only inside a
// written table, a cell only inside a written row, so that the page's
// markup stays whole whatever the book nests; of a cell's attributes only
// its spans (plain numbers) and its alignment come along.
void startTablePart(const Node& n, Element e, int depth)
{
    FB2NodeState& s = n.s;
    if (!s.inBody || !n.page)
        return;
    using Part = FB2NodeState::TablePart;
    const Part innermost = s.tableParts.isEmpty() ? Part::Cell : s.tableParts.last().part;
    switch (e) {
    case Element::Table:
        // (A table inside a cell is a table of its own there.)
        if (!s.tableParts.isEmpty() && innermost != Part::Cell)
            return;
        n.closeBlock();
        n.append("<table class=\"wf_fb2_table\">");
        s.tableParts.append({Part::Table, depth, "</table>"});
        return;
    case Element::Tr:
        if (s.tableParts.isEmpty() || innermost != Part::Table)
            return;
        n.append("<tr>");
        s.tableParts.append({Part::Row, depth, "</tr>"});
        return;
    default:
        break;
    }
    if (s.tableParts.isEmpty() || innermost != Part::Row)
        return;
    const bool header = e == Element::Th;
    xmlNode* node = xmlTextReaderCurrentNode(n.reader);
    QByteArray tag = header ? "<th" : "<td";
    for (const char* span : {"colspan", "rowspan"}) {
        bool ok = false;
        const int value = attribute(node, nullptr, span).toInt(&ok);
        if (ok && value > 1 && value <= 1000)
            tag += QByteArray(" ") + span + "=\"" + QByteArray::number(value) + "\"";
    }
    const QString align = attribute(node, nullptr, "align");
    for (const char* side : {"left", "right", "center"}) {
        if (align == QLatin1String(side))
            tag += QByteArray(" align=\"") + side + "\"";
    }
    n.append(tag + ">");
    s.tableParts.append({Part::Cell, depth, header ? "</th>" : "</td>"});
}

void endTablePart(const Node& n, int depth)
{
    FB2NodeState& s = n.s;
    if (s.tableParts.isEmpty() || s.tableParts.last().depth != depth)
        return;
    n.closeBlock();
    n.append(s.tableParts.takeLast().end);
}

void endSection(const Node& n)
{
    FB2NodeState& s = n.s;
    if (s.sections.isEmpty())
        return;
    const FB2NodeState::SectionFrame frame = s.sections.takeLast();
    switch (frame.kind) {
    case FB2NodeState::SectionKind::Note:
        s.inNoteSection = false;
        for (const auto& open : s.sections) {
            if (open.kind == FB2NodeState::SectionKind::Note)
                s.inNoteSection = true;
        }
        n.append("</div>");
        break;
    case FB2NodeState::SectionKind::Nested:
        if (s.nestedSectionDepth > 0)
            --s.nestedSectionDepth;
        n.append("</div>");
        s.sectionEnded = true;
        break;
    case FB2NodeState::SectionKind::TopLevel:
        s.inSection = false;
        n.append(kSeparatorAfterSection);
        s.sectionEnded = true;
        break;
    }
}

// A link: a note link keeps its target (a "#" and the note's id) and
// makes that id a note; every other link, and a note link that leads
// anywhere else, goes nowhere, so the book can't navigate the page or run
// a script from a link.
void startLink(const Node& n)
{
    FB2NodeState& s = n.s;
    xmlNode* node = xmlTextReaderCurrentNode(n.reader);
    if (attribute(node, nullptr, "type") != QLatin1String("note")) {
        n.append("<a>");
        return;
    }
    s.inNoteLink = true;
    QString target = attribute(node, "l", "href");
    if (target.isEmpty())
        target = attribute(node, "xlink", "href");
    if (target.size() < 2 || !target.startsWith(u'#')) {
        n.append("<a>");
        return;
    }
    s.noteTargets.insert(target.mid(1), target);
    if (n.page) {
        n.page->append("<a href=\"");
        appendEscaped(*n.page, target);
        n.page->append("\">");
    }
}

void startImage(const Node& n)
{
    FB2NodeState& s = n.s;
    const QString href = firstHref(xmlTextReaderCurrentNode(n.reader));
    if (href.size() < 2 || !href.startsWith(u'#'))
        return;
    const QString id = href.mid(1);
    // The id is an inner path of the book: escaped so that it can only
    // ever name an image of this book.
    const QString source = QString::fromLatin1(QUrl::toPercentEncoding(id));
    const QByteArray coverTag =
        ("<img id=\"bookcoverimg\" " + BookPage::imageSourceAttributes(source, n.lazyImages) + " />").toUtf8();
    const QByteArray plainTag = ("<img " + BookPage::imageSourceAttributes(source, false) + " />").toUtf8();
    if (!s.inBody) {
        // The description's cover page. Of several images there, the first
        // is the cover.
        if (!s.hasCoverTag) {
            n.append(coverTag);
            s.coverImageId = id;
            s.hasCoverTag = true;
        } else {
            n.append(plainTag);
        }
        return;
    }
    if (s.coverImageId.isEmpty() && !s.hasCoverTag && s.sectionCounter <= 1 && s.paragraphCounter == 0) {
        // An image that opens the book, before any of its text, is its
        // cover: it goes into the cover block.
        if (n.page)
            n.page->insert(s.coverInsertionPoint, coverTag);
        s.coverImageId = id;
        s.hasCoverTag = true;
        return;
    }
    n.append(plainTag);
}

void startElement(const Node& n, Element e, int depth)
{
    FB2NodeState& s = n.s;
    s.inGenre = s.inFirstName = s.inMiddleName = s.inLastName = false;
    s.inDate = s.inLang = s.inPublisher = s.inIsbn = false;
    switch (e) {
    case Element::Description:
        if (depth == 1)
            s.inDescription = true;
        break;
    case Element::TitleInfo:
        s.inTitleInfo = true;
        break;
    case Element::PublishInfo:
        s.inPublishInfo = true;
        break;
    case Element::Genre:
        s.inGenre = true;
        break;
    case Element::Annotation:
        s.inAnnotation = true;
        break;
    case Element::BookTitle:
        s.inBookTitle = true;
        break;
    case Element::Author:
        s.inAuthor = true;
        break;
    case Element::FirstName:
        s.inFirstName = true;
        break;
    case Element::MiddleName:
        s.inMiddleName = true;
        break;
    case Element::LastName:
        s.inLastName = true;
        break;
    case Element::Date:
        s.inDate = true;
        break;
    case Element::Lang:
        s.inLang = true;
        break;
    case Element::Publisher:
        s.inPublisher = true;
        break;
    case Element::Isbn:
        s.inIsbn = true;
        break;
    case Element::Body:
        if (depth != 1)
            break;
        s.inBody = true;
        // The first body ends the cover block; all bodies, the notes
        // included, share the one container of the book's sections.
        if (!s.sawBody)
            n.append("</div><div id=\"bookbody_org\">");
        s.sawBody = true;
        break;
    case Element::Binary:
        if (depth != 1)
            break;
        s.binaryId = attribute(xmlTextReaderCurrentNode(n.reader), nullptr, "id");
        if (n.info && !s.binaryId.isEmpty() && s.coverImageId.isEmpty() && n.info->coverImgId.isEmpty()) {
            // The description named no cover: the first image is.
            s.coverImageId = s.binaryId;
            n.info->coverImgId = s.binaryId;
        }
        // Without a page only the cover is wanted (unless told otherwise).
        s.storingBinary = n.info && n.handle && !s.binaryId.isEmpty()
                       && (n.page || s.keepAllBinaries || s.binaryId == s.coverImageId);
        if (s.storingBinary) {
            // Of two images of one id, the later one counts.
            std::lock_guard lock(n.handle->binaryLock);
            n.handle->binaries.remove(s.binaryId);
        }
        break;
    case Element::Section:
        startSection(n, depth);
        break;
    case Element::Title:
    case Element::Epigraph: {
        (e == Element::Title ? s.inTitle : s.inEpigraph) = true;
        if (e == Element::Title) {
            s.labelText.clear();
            s.titleNamesSection = !s.sections.isEmpty() && s.sections.last().madeEntry
                               && s.sections.last().depth == depth - 1;
        }
        // A body's own title or epigraph, outside its sections, is a file
        // section of its own.
        if (s.inBody && !s.inSection && s.sections.isEmpty()) {
            ++s.sectionCounter;
            n.append(fileSectionStart(s.sectionCounter));
            (e == Element::Title ? s.titleOpensFileSection : s.epigraphOpensFileSection) = true;
        }
        break;
    }
    case Element::Subtitle:
        s.inSubtitle = true;
        break;
    case Element::P:
        s.inParagraph = true;
        s.paragraphOpened = false;
        // Paragraphs of the description (its annotation) are no text of
        // the book: the cover rule counts the body's only.
        if (s.inBody)
            ++s.paragraphCounter;
        if (s.inTitle)
            s.labelText.clear();  // each paragraph of a title names it anew
        if (s.inDescription && s.inTitleInfo && s.inAnnotation && n.handle && !n.handle->description.isEmpty())
            n.handle->description += u'\n';
        break;
    case Element::Poem:
        s.inPoem = true;
        break;
    case Element::Stanza:
        s.inStanza = true;
        n.append("<p class=\"wf_stanza\">");
        break;
    case Element::V:
        s.inVerseLine = true;
        break;
    case Element::Strong:
    case Element::Emphasis:
        ++s.inStrongOrEmphasis;
        break;
    case Element::Cite:
        n.append("<cite>");
        break;
    case Element::EmptyLine:
        n.append("<span class=\"brspan\"><br></span>");
        break;
    case Element::A:
        startLink(n);
        break;
    case Element::Image:
        startImage(n);
        break;
    case Element::Table:
    case Element::Tr:
    case Element::Td:
    case Element::Th:
        startTablePart(n, e, depth);
        break;
    case Element::FictionBook:
    case Element::Other:
        break;
    }
}

void endElement(const Node& n, Element e, int depth)
{
    FB2NodeState& s = n.s;
    switch (e) {
    case Element::Description:
        if (depth == 1)
            s.inDescription = false;
        break;
    case Element::TitleInfo:
        s.inTitleInfo = false;
        break;
    case Element::PublishInfo:
        s.inPublishInfo = false;
        break;
    case Element::Genre:
        s.inGenre = false;
        break;
    case Element::Annotation:
        s.inAnnotation = false;
        break;
    case Element::BookTitle:
        s.inBookTitle = false;
        break;
    case Element::Author:
        s.inAuthor = false;
        break;
    case Element::FirstName:
        s.inFirstName = false;
        break;
    case Element::MiddleName:
        s.inMiddleName = false;
        break;
    case Element::LastName:
        s.inLastName = false;
        break;
    case Element::Date:
        s.inDate = false;
        break;
    case Element::Lang:
        s.inLang = false;
        break;
    case Element::Publisher:
        s.inPublisher = false;
        break;
    case Element::Isbn:
        s.inIsbn = false;
        break;
    case Element::Body:
        if (depth != 1)
            break;
        s.inBody = false;
        if (s.inNotesPart) {
            s.inNotesPart = false;
            s.inNoteSection = false;
            if (s.notesFileSectionOpen)
                n.append("</div>");
            s.notesFileSectionOpen = false;
            if (s.sections.isEmpty())
                s.inSection = false;
        }
        break;
    case Element::Binary:
        if (depth != 1)
            break;
        // The cover is decoded at once (the quick passes want it); every
        // other image when it is first shown.
        if (s.storingBinary && s.binaryId == s.coverImageId)
            n.info->coverImgData = fb2BinaryForId(n.handle, s.binaryId);
        s.binaryId.clear();
        s.storingBinary = false;
        break;
    case Element::Section:
        n.closeBlock();
        endSection(n);
        break;
    case Element::Title:
    case Element::Epigraph: {
        n.closeBlock();
        bool& opened = e == Element::Title ? s.titleOpensFileSection : s.epigraphOpensFileSection;
        if (opened)
            n.append(kSeparatorAfterSection);
        opened = false;
        (e == Element::Title ? s.inTitle : s.inEpigraph) = false;
        if (e == Element::Title)
            s.titleNamesSection = false;
        break;
    }
    case Element::Subtitle:
        n.closeBlock();
        s.inSubtitle = false;
        break;
    case Element::P:
        n.closeBlock();
        s.inParagraph = false;
        break;
    case Element::Poem:
        s.inPoem = false;
        break;
    case Element::Stanza:
        s.inStanza = false;
        n.append("</p>");
        break;
    case Element::V:
        s.inVerseLine = false;
        n.append("<br />");
        break;
    case Element::Strong:
    case Element::Emphasis:
        if (s.inStrongOrEmphasis > 0)
            --s.inStrongOrEmphasis;
        break;
    case Element::Cite:
        n.append("</cite>");
        break;
    case Element::A:
        n.append("</a>");
        s.inNoteLink = false;
        break;
    case Element::Table:
    case Element::Tr:
    case Element::Td:
    case Element::Th:
        endTablePart(n, depth);
        break;
    case Element::FictionBook:
    case Element::Image:
    case Element::EmptyLine:
    case Element::Other:
        break;
    }
}

void setMetadata(const Node& n, const char* text, qsizetype length)
{
    FB2NodeState& s = n.s;
    FB2Handle* h = n.handle;
    if (!h)
        return;
    const QString value = QString::fromUtf8(text, length);
    if (s.inTitleInfo) {
        if (s.inBookTitle)
            h->title = value;
        else if (s.inGenre)
            h->genre = value;
        else if (s.inAnnotation)
            h->description += value;
        else if (s.inAuthor) {
            if (s.inFirstName)
                h->author = h->author.isEmpty() ? value : h->author + QStringLiteral(", ") + value;
            else if (s.inMiddleName || s.inLastName)
                h->author += u' ' + value;
        } else if (s.inDate)
            h->pubdate = value;
        else if (s.inLang)
            h->language = value;
    } else if (s.inPublishInfo) {
        if (s.inPublisher)
            h->publisher = value;
        else if (s.inIsbn)
            h->isbn = value;
    }
}

void storeBinaryText(const Node& n, const char* text, qsizetype length)
{
    FB2NodeState& s = n.s;
    if (!s.storingBinary)
        return;
    std::lock_guard lock(n.handle->binaryLock);
    FB2Binary& binary = n.handle->binaries[s.binaryId];
    binary.base64.append(text, length);
    binary.data.clear();
    binary.decoded = false;
}

// Text of a body. blank: white space between elements, which only
// separates words inside a block that is already open.
void bodyText(const Node& n, const char* text, qsizetype length, bool blank)
{
    FB2NodeState& s = n.s;
    QByteArray* page = n.page;
    const bool titleParagraph = s.inTitle && s.inParagraph;
    if (titleParagraph) {
        if (s.inSection && s.titleNamesSection && !s.inNotesPart && n.outline && !s.sections.isEmpty()) {
            const FB2NodeState::SectionFrame& frame = s.sections.last();
            s.labelText += QString::fromUtf8(text, length);
            n.outline->setLabel(s.labelText.simplified());
            if (n.outline->path().isEmpty()) {
                const bool nested = frame.kind == FB2NodeState::SectionKind::Nested;
                n.outline->setPath(QStringLiteral("fictionbook.html#")
                                   + QString::fromLatin1(nested ? "fb2.section.sub%1" : "fb2.section%1")
                                         .arg(frame.number, 4, 10, QLatin1Char('0')));
            }
        }
        if (blank && !s.openBlockEnd)
            return;
        if (s.inSection && s.nestedSectionDepth > 0)
            n.openBlock("<h2>", "</h2>");
        else
            n.openBlock("<h1>", "</h1>");
        if (page)
            appendEscaped(*page, text, length);
        return;
    }
    if (!page)
        return;
    if (s.inSection && s.inSubtitle) {
        if (blank && !s.openBlockEnd)
            return;
        n.openBlock("<h4>", "</h4>");
        appendEscaped(*page, text, length);
        return;
    }
    const bool strong = s.inStrongOrEmphasis > 0;
    // Text of a run: strong, a note's mark, or plain; a run outside any
    // block (no paragraph, verse line or cell) counts only when marked.
    const auto appendRun = [&](bool plainToo) {
        if (strong && !blank) {
            page->append("<strong>");
            appendEscaped(*page, text, length);
            page->append("</strong>");
        } else if (s.inNoteLink && !blank) {
            page->append("<sup>");
            appendEscaped(*page, text, length);
            page->append("</sup>");
        } else if (plainToo) {
            appendEscaped(*page, text, length);
        }
    };
    if (s.inVerseLine || s.inParagraph) {
        if (s.inParagraph && !s.inVerseLine) {
            if (blank && !s.openBlockEnd)
                return;
            n.openBlock("<p>", "</p>");
        }
        appendRun(true);
        return;
    }
    // A cell's text is its own, words and the spaces between them.
    if (s.inTableCell()) {
        appendRun(true);
        return;
    }
    if (!blank)
        appendRun(false);
}

} // namespace

void fb2HandleNode(xmlTextReader* reader, FB2NodeState& state, QByteArray* page, FB2Handle* handle,
                   FB2FileInfo* info, DocOutline* outline, bool lazyImages)
{
    state.sectionStarted = false;
    state.sectionEnded = false;
    if (!reader)
        return;
    if (!handle && info)
        handle = info->fb2Handle();
    const int type = xmlTextReaderNodeType(reader);
    const int depth = xmlTextReaderDepth(reader);
    state.depth = depth;
    const xmlChar* rawName = xmlTextReaderConstLocalName(reader);
    const char* name = rawName ? reinterpret_cast<const char*>(rawName) : "--";

    if (depth <= 0) {
        if (type == XML_READER_TYPE_ELEMENT) {
            if (is(name, "FictionBook"))
                state.sawFictionBook = true;
            else
                state.sawOtherRoot = true;
        }
        return;
    }
    const Node n{reader, state, page, handle, info, outline, lazyImages};
    switch (type) {
    case XML_READER_TYPE_ELEMENT: {
        const Element e = elementOf(name);
        startElement(n, e, depth);
        if (xmlTextReaderIsEmptyElement(reader) == 1)
            endElement(n, e, depth);
        break;
    }
    case XML_READER_TYPE_END_ELEMENT:
        endElement(n, elementOf(name), depth);
        break;
    case XML_READER_TYPE_TEXT:
    case XML_READER_TYPE_WHITESPACE:
    case XML_READER_TYPE_SIGNIFICANT_WHITESPACE: {
        const bool blank = type != XML_READER_TYPE_TEXT;
        const xmlChar* value = xmlTextReaderConstValue(reader);
        if (!value)
            break;
        const char* text = reinterpret_cast<const char*>(value);
        const qsizetype length = qsizetype(std::strlen(text));
        if (state.inDescription) {
            if (!blank)
                setMetadata(n, text, length);
        } else if (state.inBody) {
            if (!blank || state.inParagraph || state.inVerseLine || state.inSubtitle || state.inTableCell())
                bodyText(n, text, length, blank);
        } else if (!blank) {
            storeBinaryText(n, text, length);
        }
        break;
    }
    case XML_READER_TYPE_ENTITY_REFERENCE:
        // An entity the file defines itself: its text is never made (a few
        // nested definitions can stand for more text than there is memory),
        // and the reader is told that some of the book's text is missing.
        state.sawEntityReference = true;
        break;
    default:
        break;
    }
}

} // namespace wf
