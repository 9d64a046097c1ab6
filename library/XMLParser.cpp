/*
 * Turns libxml2's document tree into small value handles, each made of a shared document and a
 * plain pointer to one of its nodes. A tree comes from setData or initWithEmptyTree; the walking
 * methods and addTree then answer new handles made by child(), so nodes stay valid while a handle
 * holds their document. Building changes the shared tree in place, and other handles on that
 * document see the change. Failure is answered by an empty handle, on which further calls answer
 * empty values, so calls can be chained and checked once. The date reader and the quoting at the
 * end work on plain text and touch no tree.
 */
#include "library/XMLParser.h"


#include <libxml/parser.h>
#include <libxml/tree.h>

namespace {

// The pointer borrows the array's bytes, so the array has to outlive the libxml2 call that reads
// them.
const xmlChar* xc(const QByteArray& b) { return reinterpret_cast<const xmlChar*>(b.constData()); }

// libxml2 answers null for an absent string; that becomes a null QString here.
QString fromXml(const xmlChar* s) { return s ? QString::fromUtf8(reinterpret_cast<const char*>(s)) : QString(); }

// xmlFreeDoc frees the document with the nodes linked into it, so a node must not be freed on its
// own once it is in the tree.
std::shared_ptr<xmlDoc> ownDoc(xmlDoc* doc) { return std::shared_ptr<xmlDoc>(doc, xmlFreeDoc); }

bool isDocument(const xmlNode* n) { return n && (n->type == XML_DOCUMENT_NODE || n->type == XML_HTML_DOCUMENT_NODE); }

} // namespace

// The handle stands on the document node, not on an element, so the first addTree on it makes the
// root element.
XMLParser XMLParser::initWithEmptyTree()
{
    xmlDoc* doc = xmlNewDoc(BAD_CAST "1.0");
    if (!doc)
        return {};
    // xmlFreeDoc frees this string too, so it has to be a copy made by libxml2's allocator, not
    // the literal.
    doc->encoding = xmlStrdup(BAD_CAST "utf-8");
    auto owned = ownDoc(doc);
    return XMLParser(owned, reinterpret_cast<xmlNode*>(doc));
}

bool XMLParser::setData(const QByteArray& data)
{
    // Dropped before parsing, so a failed call leaves this handle empty instead of on the old
    // tree. Other handles on the old document keep it alive.
    m_doc.reset();
    m_node = nullptr;
    // xmlReadMemory takes its length as an int; a longer text would be cut by the conversion
    // below.
    if (data.isEmpty() || data.size() > std::numeric_limits<int>::max())
        return false;
    // No network, no external entities, no entity expansion beyond the
    // predefined ones; whitespace between elements is not kept as text.
    xmlDoc* doc = xmlReadMemory(data.constData(), int(data.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc)
        return false;
    m_doc = ownDoc(doc);
    // A libxml2 document starts with the same fields as a node, which is what lets it be walked
    // through the node pointer.
    m_node = xmlDocGetRootElement(doc) ? reinterpret_cast<xmlNode*>(doc) : nullptr;
    if (!m_node)
        m_doc.reset();
    return m_node != nullptr;
}

// Creates the element, sets its attributes in key order (the map is sorted), then links it below
// this node. The answer is a handle on the new element, so a further addTree on it nests one level
// deeper.
XMLParser XMLParser::addTree(const QString& name, const Attributes& attributes, bool closed)
{
    if (!m_doc || !m_node || name.isEmpty())
        return {};
    const QByteArray n = name.toUtf8();
    xmlNode* node = xmlNewDocNode(m_doc.get(), nullptr, xc(n), nullptr);
    if (!node)
        return {};
    // The temporary UTF-8 arrays last until the end of the statement, which is enough because
    // xmlSetProp copies both strings.
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        xmlSetProp(node, xc(it.key().toUtf8()), xc(it.value().toUtf8()));
    Q_UNUSED(closed);  // an element without children is written empty either way
    if (isDocument(m_node)) {
        // Setting a root unlinks the previous one and answers it. With <a/> as root, adding "b"
        // first puts b in its place; the lines below put a back and hang b under it, giving
        // <a><b/></a>. Without putting it back, a would be left outside the document and not be
        // freed with it.
        xmlNode* old = xmlDocSetRootElement(m_doc.get(), node);
        if (old) {
            // A document has one root: a second tree goes below the first.
            xmlDocSetRootElement(m_doc.get(), old);
            xmlAddChild(old, node);
        }
    } else {
        xmlAddChild(m_node, node);
    }
    return child(node);
}

XMLParser XMLParser::addTree(const QString& name) { return addTree(name, Attributes(), false); }

XMLParser XMLParser::addTree(const QString& name, const QString& elementText)
{
    XMLParser tree = addTree(name, Attributes(), false);
    // The content is taken as raw text, so callers pass "&" as it is. Running it through
    // quoteAttributes first would escape it twice, as "&amp;amp;".
    if (tree.m_node && !elementText.isEmpty())
        xmlNodeAddContent(tree.m_node, xc(elementText.toUtf8()));  // escaped when written
    return tree;
}

// Counts nodes of each kind, comments and text included, which matches the numbering of
// treeByIndex.
int XMLParser::countOfChildren() const
{
    if (!m_node)
        return 0;
    int n = 0;
    for (xmlNode* c = m_node->children; c; c = c->next)
        ++n;
    return n;
}

XMLParser XMLParser::treeByIndex(int index) const
{
    if (!m_node || index < 0)
        return {};
    int i = 0;
    for (xmlNode* c = m_node->children; c; c = c->next, ++i) {
        if (i == index)
            return child(c);
    }
    return {};
}

// Walks backwards from the last child, so the first hit is the last element of that name. The
// comparison is case-sensitive.
XMLParser XMLParser::treeByName(const QString& name) const
{
    if (!m_node)
        return {};
    const QByteArray n = name.toUtf8();
    for (xmlNode* c = m_node->last; c; c = c->prev) {
        if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, xc(n)))
            return child(c);
    }
    return {};
}

// Empty parts are skipped, so "a/b" and "/a/b/" are the same path. From the document node the
// first part has to name the root element. An empty path answers this handle itself.
XMLParser XMLParser::treeByPath(const QString& path) const
{
    XMLParser tree = *this;
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        tree = tree.treeByName(part);
        if (!tree.hasValidTree())
            return {};
    }
    return tree;
}

QString XMLParser::xmlForTree() const
{
    if (!m_doc)
        return {};
    xmlChar* out = nullptr;
    int size = 0;
    // Writes from the document, whichever node this handle stands on; 0 means no indentation is
    // added. The buffer belongs to the caller and is released with xmlFree.
    xmlDocDumpFormatMemoryEnc(m_doc.get(), &out, &size, "utf-8", 0);
    const QString text = out ? QString::fromUtf8(reinterpret_cast<const char*>(out), size) : QString();
    xmlFree(out);
    return text;
}

XMLParser::Attributes XMLParser::attributesForTree() const
{
    Attributes out;
    if (!m_node || m_node->type != XML_ELEMENT_NODE)
        return out;
    for (xmlAttr* a = m_node->properties; a; a = a->next) {
        // An attribute's value is a list of text and entity nodes; this joins them into one new
        // string, which has to be freed here.
        xmlChar* v = xmlNodeListGetString(m_node->doc, a->children, 1);
        out.insert(fromXml(a->name), fromXml(v));
        xmlFree(v);
    }
    return out;
}

QString XMLParser::valueOfAttribute(const QString& name) const
{
    if (!m_node)
        return {};
    // A processing instruction has no attribute list, only text. For the text type="x"
    // href="a.css" and the name href, the part after "href=" is "a.css" in quotes; the loops then
    // strip the quotes.
    if (m_node->type == XML_PI_NODE) {
        const QString text = fromXml(m_node->content);
        const QString key = name + QLatin1Char('=');
        const qsizetype at = text.indexOf(key);
        if (at < 0)
            return {};
        QString value = text.mid(at + key.size()).section(QLatin1Char(' '), 0, 0);
        while (value.startsWith(QLatin1Char('"')))
            value.remove(0, 1);
        while (value.endsWith(QLatin1Char('"')))
            value.chop(1);
        return value;
    }
    return attributesForTree().value(name);
}

QString XMLParser::nodeName() const
{
    if (!m_node || isDocument(m_node))
        return {};
    return fromXml(m_node->name);
}

QString XMLParser::valueOfElement() const
{
    if (!m_node || isDocument(m_node))
        return {};
    xmlChar* v = xmlNodeListGetString(m_node->doc, m_node->children, 1);
    const QString text = fromXml(v);
    xmlFree(v);
    return text;
}

// Goes through the text once, so the "&" of an entity just written is not escaped again: a<b&c
// becomes a&lt;b&amp;c.
QString XMLParser::quoteAttributes(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&apos;"); break;
        default: out += c;
        }
    }
    return out;
}

namespace {

// Reads digits at pos (at most maxDigits); -1 when there are none.
int readNumber(const QString& s, qsizetype& pos, int maxDigits = 9)
{
    int value = 0;
    int digits = 0;
    while (pos < s.size() && s.at(pos).isDigit() && digits < maxDigits) {
        value = value * 10 + s.at(pos).digitValue();
        ++pos;
        ++digits;
    }
    return digits ? value : -1;
}

} // namespace

// Reads from left to right with pos, each optional part starting at its own separator. Parts left
// out take defaults: "2021-03" is 1 March 2021, 23:59:00 local time.
QDateTime XMLParser::parseXMLDate(const QString& text)
{
    const QString s = text.trimmed();
    // Between the first and the last digit there must be a year at least.
    qsizetype first = 0;
    while (first < s.size() && !s.at(first).isDigit())
        ++first;
    qsizetype last = s.size() - 1;
    while (last >= 0 && !s.at(last).isDigit())
        --last;
    if (first >= s.size() || last - first + 1 < 4)
        return {};

    qsizetype pos = 0;
    int year = readNumber(s, pos);
    if (year < 0)
        return {};
    // Two-digit years belong to this century: "21-03-04" is read as 2021.
    if (year < 100)
        year += 2000;
    int month = 1;
    int day = 1;
    if (pos < s.size() && s.at(pos) == QLatin1Char('-')) {
        ++pos;
        month = readNumber(s, pos, 2);
        if (month < 1 || month > 12)
            return {};
        if (pos < s.size() && s.at(pos) == QLatin1Char('-')) {
            ++pos;
            day = readNumber(s, pos, 2);
            if (day < 1 || day > 31)
                return {};
        }
    }
    // A date without a time stands for the end of that day, to the minute.
    int hour = 23;
    int minute = 59;
    int second = 0;
    if (pos < s.size() && s.at(pos) == QLatin1Char('T')) {
        ++pos;
        hour = readNumber(s, pos, 2);
        if (hour < 0)
            return {};
        hour %= 24;
        if (pos >= s.size() || s.at(pos) != QLatin1Char(':'))
            return {};
        ++pos;
        minute = readNumber(s, pos, 2);
        if (minute < 0 || minute > 59)
            return {};
        second = 0;
        if (pos < s.size() && s.at(pos) == QLatin1Char(':')) {
            ++pos;
            second = readNumber(s, pos, 2);
            if (second < 0 || second > 59)
                return {};
            // Fractions of a second are skipped, not rounded: 30.5 is read as 30.
            if (pos < s.size() && s.at(pos) == QLatin1Char('.')) {
                ++pos;
                while (pos < s.size() && s.at(pos).isDigit())
                    ++pos;
            }
        }
    }
    Qt::TimeSpec spec = Qt::LocalTime;
    int offsetSeconds = 0;
    if (pos < s.size() && s.at(pos) == QLatin1Char('Z')) {
        spec = Qt::UTC;
    } else if (pos < s.size() && (s.at(pos) == QLatin1Char('+') || s.at(pos) == QLatin1Char('-'))) {
        const int sign = s.at(pos) == QLatin1Char('-') ? -1 : 1;
        ++pos;
        const int hours = readNumber(s, pos, 2);
        if (hours < 0 || hours > 12)
            return {};
        if (pos < s.size() && s.at(pos) == QLatin1Char(':'))
            ++pos;
        // "+02:00" gives 7200 seconds and "-05" gives -18000; the minutes may be left out, but
        // "+05:30" is refused.
        const int minutes = pos < s.size() ? readNumber(s, pos, 2) : 0;
        if (minutes > 0)
            return {};  // whole hours only
        spec = Qt::OffsetFromUTC;
        offsetSeconds = sign * hours * 3600;
    }
    // The first of the month is built to learn its length, so that 30 February is refused here
    // although it passed the range check above.
    const QDate date(year, month, 1);
    if (!date.isValid() || day > date.daysInMonth())
        return {};
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), spec, offsetSeconds);
}
