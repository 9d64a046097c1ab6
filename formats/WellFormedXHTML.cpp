#include "formats/WellFormedXHTML.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <QStringList>

#include "foundation/TextHelpers.h"

#include <libxml/HTMLparser.h>
#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/uri.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace wf::WellFormedXHTML {

namespace {

void initXml()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

bool isAsciiLetter(char16_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiAlnum(char16_t c)
{
    return isAsciiLetter(c) || (c >= '0' && c <= '9');
}

bool isPredefinedEntity(QStringView name)
{
    return name == u"amp" || name == u"lt" || name == u"gt" || name == u"quot" || name == u"apos";
}

// The name of a reference "&name;" starting at text[at] (the "&"); empty
// when none stands there.
QStringView referenceNameAt(QStringView text, qsizetype at)
{
    constexpr qsizetype kLongestName = 32;
    qsizetype i = at + 1;
    if (i >= text.size() || !isAsciiLetter(text[i].unicode()))
        return {};
    while (i < text.size() && i - at <= kLongestName && isAsciiAlnum(text[i].unicode()))
        ++i;
    if (i >= text.size() || text[i] != u';')
        return {};
    return text.sliced(at + 1, i - at - 1);
}

// Characters XML 1.0 refuses, even as references: C0 controls but tab, line
// feed and carriage return, and the two non-characters U+FFFE and U+FFFF.
bool isRefusedByXml(char16_t c)
{
    return (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) || c == 0xFFFE || c == 0xFFFF;
}

// ---- names an HTML page may hold --------------------------------------------------------------

const QSet<QString>& knownElementNames()
{
    static const QSet<QString> names = [] {
        const char* const html[] = {
            "a", "abbr", "acronym", "address", "applet", "area", "article", "aside", "audio", "b", "base",
            "basefont", "bdi", "bdo", "bgsound", "big", "blink", "blockquote", "body", "br", "button", "canvas",
            "caption", "center", "cite", "code", "col", "colgroup", "command", "data", "datalist", "dd", "del",
            "details", "dfn", "dialog", "dir", "div", "dl", "dt", "em", "embed", "fieldset", "figcaption",
            "figure", "font", "footer", "form", "frame", "frameset", "h1", "h2", "h3", "h4", "h5", "h6", "head",
            "header", "hgroup", "hr", "html", "i", "iframe", "image", "img", "input", "ins", "isindex", "kbd",
            "keygen", "label", "legend", "li", "link", "listing", "main", "map", "mark", "marquee", "menu",
            "menuitem", "meta", "meter", "multicol", "nav", "nextid", "nobr", "noembed", "noframes", "noscript",
            "object", "ol", "optgroup", "option", "output", "p", "param", "picture", "plaintext", "pre",
            "progress", "q", "rb", "rp", "rt", "rtc", "ruby", "s", "samp", "script", "search", "section",
            "select", "slot", "small", "source", "spacer", "span", "strike", "strong", "style", "sub", "summary",
            "sup", "table", "tbody", "td", "template", "textarea", "tfoot", "th", "thead", "time", "title", "tr",
            "track", "tt", "u", "ul", "var", "video", "wbr", "xmp",
            // SVG
            "svg", "g", "path", "rect", "circle", "ellipse", "line", "polyline", "polygon", "text", "tspan",
            "textpath", "tref", "defs", "use", "symbol", "clippath", "mask", "pattern", "lineargradient",
            "radialgradient", "stop", "filter", "desc", "metadata", "switch", "foreignobject", "marker", "view",
            "animate", "animatemotion", "animatetransform", "animatecolor", "set", "mpath", "altglyph",
            "altglyphdef", "altglyphitem", "glyph", "glyphref", "font-face", "hkern", "vkern", "missing-glyph",
            "cursor", "solidcolor",
            // MathML
            "math", "maction", "maligngroup", "malignmark", "menclose", "merror", "mfenced", "mfrac", "mglyph",
            "mi", "mlabeledtr", "mlongdiv", "mmultiscripts", "mn", "mo", "mover", "mpadded", "mphantom",
            "mprescripts", "mroot", "mrow", "ms", "mscarries", "mscarry", "msgroup", "msline", "mspace", "msqrt",
            "msrow", "mstack", "mstyle", "msub", "msubsup", "msup", "mtable", "mtd", "mtext", "mtr", "munder",
            "munderover", "none", "semantics", "annotation", "annotation-xml"};
        QSet<QString> set;
        for (const char* name : html)
            set.insert(QString::fromLatin1(name));
        return set;
    }();
    return names;
}

bool isKnownElementName(const QString& lowerName)
{
    // SVG filter primitives: "feBlend", "feGaussianBlur", ...
    if (lowerName.size() > 2 && lowerName.startsWith(QLatin1String("fe")))
        return true;
    return knownElementNames().contains(lowerName);
}

// SVG's mixed-case names, which an HTML parser lowers.
const QHash<QString, QString>& svgNameCases()
{
    static const QHash<QString, QString> names = [] {
        const char* const mixed[] = {
            // elements
            "clipPath", "linearGradient", "radialGradient", "textPath", "foreignObject", "animateMotion",
            "animateTransform", "animateColor", "altGlyph", "altGlyphDef", "altGlyphItem", "glyphRef", "feBlend",
            "feColorMatrix", "feComponentTransfer", "feComposite", "feConvolveMatrix", "feDiffuseLighting",
            "feDisplacementMap", "feDistantLight", "feDropShadow", "feFlood", "feFuncA", "feFuncB", "feFuncG",
            "feFuncR", "feGaussianBlur", "feImage", "feMerge", "feMergeNode", "feMorphology", "feOffset",
            "fePointLight", "feSpecularLighting", "feSpotLight", "feTile", "feTurbulence",
            // attributes
            "attributeName", "attributeType", "baseFrequency", "baseProfile", "calcMode", "clipPathUnits",
            "diffuseConstant", "edgeMode", "filterUnits", "gradientTransform", "gradientUnits", "kernelMatrix",
            "kernelUnitLength", "keyPoints", "keySplines", "keyTimes", "lengthAdjust", "limitingConeAngle",
            "markerHeight", "markerUnits", "markerWidth", "maskContentUnits", "maskUnits", "numOctaves",
            "pathLength", "patternContentUnits", "patternTransform", "patternUnits", "pointsAtX", "pointsAtY",
            "pointsAtZ", "preserveAlpha", "preserveAspectRatio", "primitiveUnits", "refX", "refY", "repeatCount",
            "repeatDur", "requiredExtensions", "requiredFeatures", "specularConstant", "specularExponent",
            "spreadMethod", "startOffset", "stdDeviation", "stitchTiles", "surfaceScale", "systemLanguage",
            "tableValues", "targetX", "targetY", "textLength", "viewBox", "viewTarget", "xChannelSelector",
            "yChannelSelector", "zoomAndPan", "definitionURL"};
        QHash<QString, QString> map;
        for (const char* name : mixed) {
            const QString n = QString::fromLatin1(name);
            map.insert(n.toLower(), n);
        }
        return map;
    }();
    return names;
}

// Name spaces that content may use without declaring them on the page:
// they are declared where they are used.
QString wellKnownNamespace(QStringView prefix)
{
    if (prefix == u"epub")
        return QStringLiteral("http://www.idpf.org/2007/ops");
    if (prefix == u"xlink")
        return QStringLiteral("http://www.w3.org/1999/xlink");
    return QString();
}

bool isVoidElement(const QString& name)
{
    static const QSet<QString> names{
        QStringLiteral("area"),   QStringLiteral("base"),    QStringLiteral("br"),      QStringLiteral("col"),
        QStringLiteral("embed"),  QStringLiteral("hr"),      QStringLiteral("img"),     QStringLiteral("input"),
        QStringLiteral("link"),   QStringLiteral("meta"),    QStringLiteral("param"),   QStringLiteral("source"),
        QStringLiteral("track"),  QStringLiteral("wbr"),     QStringLiteral("basefont"), QStringLiteral("bgsound"),
        QStringLiteral("frame"),  QStringLiteral("keygen"),  QStringLiteral("isindex")};
    return names.contains(name);
}

// A name XML takes, with name spaces: one or two parts around a ":", each a
// letter or "_" first, then letters, digits, "-", "_" and ".".
bool isXmlName(const QString& name)
{
    const auto isPart = [](QStringView part) {
        if (part.isEmpty())
            return false;
        const char16_t first = part.front().unicode();
        if (!isAsciiLetter(first) && first != '_' && first < 0x80)
            return false;
        for (const QChar c : part) {
            const char16_t u = c.unicode();
            if (!isAsciiAlnum(u) && u != '-' && u != '_' && u != '.' && u < 0x80)
                return false;
        }
        return true;
    };
    const qsizetype colon = name.indexOf(u':');
    if (colon < 0)
        return isPart(name);
    const QStringView view(name);
    return isPart(view.first(colon)) && isPart(view.sliced(colon + 1));
}

// ---- reading as HTML --------------------------------------------------------------------------------

// Content made ready for the HTML parser: what looks like a tag but names no
// element of HTML, SVG or MathML ("<year>") is text, and characters XML
// refuses go.
QString escapeTagLikeText(const QString& text)
{
    QString out;
    out.reserve(text.size() + 64);
    const qsizetype n = text.size();
    const QChar* d = text.constData();
    const auto copyUntil = [&](qsizetype from, qsizetype to) {
        for (qsizetype k = from; k < to; ++k)
            if (!isRefusedByXml(d[k].unicode()))
                out += d[k];
    };
    const auto findCI = [&](QLatin1String needle, qsizetype from) {
        return text.indexOf(needle, from, Qt::CaseInsensitive);
    };
    qsizetype i = 0;
    while (i < n) {
        const qsizetype lt = text.indexOf(u'<', i);
        if (lt < 0) {
            copyUntil(i, n);
            break;
        }
        copyUntil(i, lt);
        i = lt;
        const QStringView rest = QStringView(text).sliced(i);
        if (rest.startsWith(u"<!--") || rest.startsWith(u"<![CDATA[") || rest.startsWith(u"<!")
            || rest.startsWith(u"<?")) {
            const QLatin1String end = rest.startsWith(u"<!--")        ? QLatin1String("-->")
                                      : rest.startsWith(u"<![CDATA[") ? QLatin1String("]]>")
                                                                      : QLatin1String(">");
            const qsizetype stop = text.indexOf(end, i + 2);
            const qsizetype to = stop < 0 ? n : stop + end.size();
            copyUntil(i, to);
            i = to;
            continue;
        }
        const bool closing = i + 1 < n && d[i + 1] == u'/';
        qsizetype j = i + 1 + (closing ? 1 : 0);
        const qsizetype nameStart = j;
        if (j < n && isAsciiLetter(d[j].unicode())) {
            while (j < n && (isAsciiAlnum(d[j].unicode()) || d[j] == u':' || d[j] == u'-' || d[j] == u'_'
                             || d[j] == u'.'))
                ++j;
        }
        const QString name = text.mid(nameStart, j - nameStart).toLower();
        const qsizetype colon = name.indexOf(u':');
        if (colon > 0) {
            // An HTML parser keeps no element prefixes. SVG and MathML ones
            // go (the elements find their name space by their names); other
            // name spaces' elements go, their content staying.
            const QStringView prefix = QStringView(name).first(colon);
            if (prefix == u"svg" || prefix == u"m" || prefix == u"math" || prefix == u"mml") {
                out += closing ? QLatin1String("</") : QLatin1String("<");
                i = nameStart + colon + 1;
            } else {
                const qsizetype tagEnd = text.indexOf(u'>', j);
                i = tagEnd < 0 ? n : tagEnd + 1;
            }
            continue;
        }
        if (name.isEmpty() || !isKnownElementName(name)) {
            out += QLatin1String("&lt;");
            ++i;
            continue;
        }
        if (!closing && (name == QLatin1String("script") || name == QLatin1String("style"))) {
            // Their text is no markup: copied as it stands up to their end tag.
            const qsizetype tagEnd = text.indexOf(u'>', j);
            const qsizetype bodyStart = tagEnd < 0 ? n : tagEnd + 1;
            const qsizetype endTag =
                findCI(name == QLatin1String("script") ? QLatin1String("</script") : QLatin1String("</style"),
                       bodyStart);
            const qsizetype to = endTag < 0 ? n : endTag;
            copyUntil(i, to);
            i = to;
            continue;
        }
        out += u'<';
        ++i;
    }
    return out;
}

struct XmlDocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using XmlDocHandle = std::unique_ptr<xmlDoc, XmlDocFree>;

XmlDocHandle parseHTML(const QByteArray& utf8)
{
    if (utf8.size() > INT_MAX)
        return nullptr;
    initXml();
    // Without the huge option (the XML one, which the HTML parser reads
    // too) the parser stops 256 elements deep and drops
    // the rest of the text; the tree is walked without recursion, so any
    // depth will do.
    return XmlDocHandle(htmlReadMemory(utf8.constData(), int(utf8.size()), nullptr, "UTF-8",
                                       HTML_PARSE_RECOVER | HTML_PARSE_NODEFDTD | HTML_PARSE_NOERROR
                                           | HTML_PARSE_NOWARNING | HTML_PARSE_NONET | XML_PARSE_HUGE));
}

xmlNode* findElement(xmlNode* from, const char* name)
{
    for (xmlNode* n = from; n;) {
        if (n->type == XML_ELEMENT_NODE && n->name && xmlStrcasecmp(n->name, BAD_CAST name) == 0)
            return n;
        if (n->children) {
            n = n->children;
            continue;
        }
        while (n && !n->next)
            n = n->parent;
        if (n)
            n = n->next;
    }
    return nullptr;
}

QString fromXml(const xmlChar* text)
{
    return text ? QString::fromUtf8(reinterpret_cast<const char*>(text)) : QString();
}

void appendEscaped(QString& out, const QString& text, bool attribute)
{
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"':
            if (attribute)
                out += QLatin1String("&quot;");
            else
                out += c;
            break;
        default:
            if (!isRefusedByXml(c.unicode()))
                out += c;
        }
    }
}

// Writes elements of the parsed tree as XHTML: what the page's XML parser
// takes, with the fixes of the class comment.
class XhtmlWriter {
public:
    // Elements deeper than this are let go (their content stays): XML
    // parsers refuse deeper documents.
    static constexpr int kMaxDepth = 200;

    // "<name attributes>" of an element, or an empty string when the
    // element is to be let go (its content stays). The name-space prefixes
    // it declares are added to declares.
    QString openTag(xmlNode* el, bool selfClosing, QStringList* declares = nullptr)
    {
        QString name = fromXml(el->name).toLower();
        if (m_foreign > 0)
            name = svgNameCases().value(name, name);
        if (!isXmlName(name) || name.contains(u':'))
            return QString();
        QString tag = u'<' + name;
        QSet<QString> written;
        QStringList ownPrefixes;  // declared on this element
        QStringList added;        // well-known ones it uses undeclared
        struct Attribute {
            QString name;
            QString value;
        };
        std::vector<Attribute> attributes;
        for (xmlAttr* a = el->properties; a; a = a->next) {
            QString attr = fromXml(a->name).toLower();
            if (m_foreign > 0 || name == QLatin1String("svg") || name == QLatin1String("math"))
                attr = svgNameCases().value(attr, attr);
            if (!isXmlName(attr) || written.contains(attr))
                continue;
            xmlChar* raw = xmlNodeListGetString(el->doc, a->children, 1);
            const QString value = raw ? fromXml(raw) : attr;  // a bare attribute names itself
            if (raw)
                xmlFree(raw);
            if (!isAcceptableDeclaration(attr, value))
                continue;
            written.insert(attr);
            if (attr.startsWith(QLatin1String("xmlns:")))
                ownPrefixes << attr.mid(6);
            attributes.push_back({attr, value});
        }
        for (const Attribute& a : attributes) {
            const qsizetype c = a.name.indexOf(u':');
            if (c > 0) {
                const QString prefix = a.name.first(c);
                if (prefix != QLatin1String("xml") && prefix != QLatin1String("xmlns") && !declared(prefix)
                    && !ownPrefixes.contains(prefix)) {
                    if (wellKnownNamespace(prefix).isEmpty())
                        continue;
                    if (!added.contains(prefix))
                        added << prefix;
                }
            }
            tag += u' ' + a.name + QLatin1String("=\"");
            appendEscaped(tag, a.value, true);
            tag += u'"';
        }
        // As in HTML, SVG and MathML are of their own name spaces.
        if ((name == QLatin1String("svg") || name == QLatin1String("math")) && !written.contains(QLatin1String("xmlns")))
            tag += name == QLatin1String("svg") ? QLatin1String(" xmlns=\"http://www.w3.org/2000/svg\"")
                                                : QLatin1String(" xmlns=\"http://www.w3.org/1998/Math/MathML\"");
        for (const QString& prefix : std::as_const(added))
            tag += QStringLiteral(" xmlns:%1=\"%2\"").arg(prefix, wellKnownNamespace(prefix));
        tag += selfClosing ? QLatin1String(" />") : QLatin1String(">");
        if (declares)
            *declares << ownPrefixes << added;
        return tag;
    }

    // Writes the children of parent, depth first without recursion.
    void writeChildren(xmlNode* parent, QString& out)
    {
        struct Open {
            QString close;
            qsizetype declaredBefore = 0;
            bool foreign = false;
            bool written = false;
        };
        std::vector<Open> open;
        int depth = 0;
        xmlNode* n = parent ? parent->children : nullptr;
        while (n) {
            bool descend = false;
            if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
                appendEscaped(out, fromXml(n->content), false);
            } else if (n->type == XML_ELEMENT_NODE) {
                const QString lower = fromXml(n->name).toLower();
                const bool foreign = lower == QLatin1String("svg") || lower == QLatin1String("math");
                const bool empty = !n->children;
                const bool selfClosing = empty && m_foreign == 0 && isVoidElement(lower);
                Open frame;
                frame.declaredBefore = m_declared.size();
                if (foreign) {
                    ++m_foreign;
                    frame.foreign = true;
                }
                QStringList declares;
                const QString tag = depth < kMaxDepth ? openTag(n, selfClosing, &declares) : QString();
                out += tag;
                // Declarations written are in scope below; those of an
                // element let go are not.
                m_declared << declares;
                frame.written = !tag.isEmpty();
                if (frame.written && !selfClosing)
                    frame.close = QLatin1String("</") + tag.mid(1, tagNameLength(tag)) + u'>';
                if (!empty) {
                    depth += frame.written ? 1 : 0;
                    open.push_back(frame);
                    descend = true;
                } else {
                    out += frame.close;
                    closeScope(frame.declaredBefore, frame.foreign);
                }
            }
            // Comments and processing instructions go: a comment may hold
            // what XML refuses ("--").
            if (descend) {
                n = n->children;
                continue;
            }
            while (n && !n->next) {
                n = n->parent;
                if (!n || n == parent) {
                    n = nullptr;
                    break;
                }
                const Open frame = open.back();
                open.pop_back();
                depth -= frame.written ? 1 : 0;
                out += frame.close;
                closeScope(frame.declaredBefore, frame.foreign);
            }
            if (n)
                n = n->next;
        }
    }

private:
    // Name-space declarations XML refuses: a name space that is no URI, an
    // empty one for a prefix, the reserved prefixes, and the reserved name
    // spaces bound to anything else.
    static bool isAcceptableDeclaration(const QString& attr, const QString& value)
    {
        static const QString xmlNs = QStringLiteral("http://www.w3.org/XML/1998/namespace");
        static const QString xmlnsNs = QStringLiteral("http://www.w3.org/2000/xmlns/");
        const bool prefixed = attr.startsWith(QLatin1String("xmlns:"));
        if (attr != QLatin1String("xmlns") && !prefixed)
            return true;
        if (value == xmlNs || value == xmlnsNs)
            return false;
        if (prefixed) {
            const QString prefix = attr.mid(6);
            if (value.isEmpty() || prefix == QLatin1String("xml") || prefix == QLatin1String("xmlns"))
                return false;
        }
        if (value.isEmpty())
            return true;
        // Written escaped, these reach the parser's URI check as references
        // and fail it.
        if (value.contains(u'&') || value.contains(u'<') || value.contains(u'"'))
            return false;
        xmlURIPtr uri = xmlParseURI(value.toUtf8().constData());
        if (!uri)
            return false;
        xmlFreeURI(uri);
        return true;
    }

    static qsizetype tagNameLength(const QString& tag)
    {
        qsizetype k = 1;
        while (k < tag.size() && tag[k] != u' ' && tag[k] != u'>' && tag[k] != u'/')
            ++k;
        return k - 1;
    }

    bool declared(QStringView prefix) const
    {
        for (const QString& p : m_declared)
            if (p == prefix)
                return true;
        return false;
    }

    void closeScope(qsizetype declaredBefore, bool foreign)
    {
        m_declared.resize(declaredBefore);
        if (foreign)
            --m_foreign;
    }

    QStringList m_declared;
    int m_foreign = 0;
};

struct Repaired {
    QString openTag;  // of the element whose content was repaired
    QString content;
};

// The content of a head or body element (with its start tag, which may be
// empty) read as HTML and written out as XHTML.
Repaired repairElement(const QString& startTag, const QString& content, bool head)
{
    QString page = QStringLiteral("<!DOCTYPE html><html>");
    if (head) {
        page += QLatin1String("<head>") + escapeTagLikeText(content) + QLatin1String("</head><body></body>");
    } else {
        page += QLatin1String("<head></head>") + (startTag.isEmpty() ? QStringLiteral("<body>") : startTag)
            + escapeTagLikeText(content) + QLatin1String("</body>");
    }
    page += QLatin1String("</html>");
    Repaired out;
    XmlDocHandle doc = parseHTML(page.toUtf8());
    if (!doc)
        return out;
    xmlNode* root = xmlDocGetRootElement(doc.get());
    XhtmlWriter writer;
    if (head) {
        // What the parser moved out of the head (it opens the body on any
        // content of the body) stays where it was written.
        writer.writeChildren(findElement(root, "head"), out.content);
        writer.writeChildren(findElement(root, "body"), out.content);
        return out;
    }
    xmlNode* body = findElement(root, "body");
    if (body && !startTag.isEmpty())
        out.openTag = writer.openTag(body, false);
    writer.writeChildren(body, out.content);
    return out;
}

// The start of "<tag" (followed by white space, ">" or "/") from `from`;
// -1 when there is none.
qsizetype findStartTag(const QString& text, QLatin1String tag, qsizetype from)
{
    for (qsizetype at = text.indexOf(tag, from, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(tag, at + 1, Qt::CaseInsensitive)) {
        const qsizetype after = at + tag.size();
        if (after >= text.size())
            return -1;
        const QChar c = text[after];
        if (c == u'>' || c == u'/' || c.isSpace())
            return at;
    }
    return -1;
}

void noStructuredErrors(void*, xmlErrorPtr) {}

// Whether libxml2 reads the bytes as UTF-8 by itself, exactly as when told
// "UTF-8": they look like UTF-8 (or like nothing in particular) from their
// first four bytes, and their XML declaration, if any, names no other
// encoding. Told an encoding, libxml2 copies the whole input through a
// converter that does nothing for UTF-8, and shifts the rest of its buffer
// at each step: several times the parse itself on a large chapter.
bool readsAsUtf8Unasked(QByteArrayView utf8)
{
    if (utf8.size() < 4)
        return false;
    const xmlCharEncoding detected = xmlDetectCharEncoding(reinterpret_cast<const unsigned char*>(utf8.data()), 4);
    if (detected != XML_CHAR_ENCODING_UTF8 && detected != XML_CHAR_ENCODING_NONE)
        return false;
    QByteArrayView rest = utf8;
    if (rest.startsWith("\xEF\xBB\xBF"))
        rest = rest.sliced(3);
    if (!rest.startsWith("<?xml"))
        return true;  // no declaration: nothing is switched
    const qsizetype end = rest.first(std::min<qsizetype>(rest.size(), 1024)).indexOf("?>");
    if (end < 0)
        return false;
    const QByteArrayView declaration = rest.first(end);
    const qsizetype name = declaration.indexOf("encoding");
    if (name < 0)
        return declaration.indexOf("ncoding") < 0;  // a misspelt one is left to the usual way
    qsizetype at = name + 8;
    const auto blank = [&](qsizetype i) {
        return i < declaration.size() && (declaration[i] == ' ' || declaration[i] == '\t' || declaration[i] == '\r'
                                          || declaration[i] == '\n');
    };
    while (blank(at))
        ++at;
    if (at >= declaration.size() || declaration[at] != '=')
        return false;
    ++at;
    while (blank(at))
        ++at;
    if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\''))
        return false;
    const char quote = declaration[at];
    const qsizetype close = declaration.indexOf(quote, at + 1);
    if (close < 0)
        return false;
    const QByteArrayView value = declaration.sliced(at + 1, close - at - 1);
    return value.compare("utf-8", Qt::CaseInsensitive) == 0 || value.compare("utf8", Qt::CaseInsensitive) == 0;
}

} // namespace

namespace {

// withNumericCharacterReferences, and whether it changed anything.
QString numericReferences(const QString& text, bool* changed)
{
    QString out;
    qsizetype copied = 0;
    const QStringView view(text);
    for (qsizetype at = indexOfAscii(view, '&'); at >= 0; at = indexOfAscii(view, '&', at + 1)) {
        const QStringView name = referenceNameAt(view, at);
        if (name.isEmpty() || isPredefinedEntity(name))
            continue;
        const QByteArray latin = name.toLatin1();
        const htmlEntityDesc* entity = htmlEntityLookup(reinterpret_cast<const xmlChar*>(latin.constData()));
        if (!entity)
            continue;
        if (out.isNull())
            out.reserve(text.size());
        out += view.sliced(copied, at - copied);
        out += QStringLiteral("&#%1;").arg(entity->value);
        copied = at + name.size() + 2;
        at = copied - 1;
    }
    *changed = !out.isNull();
    if (out.isNull())
        return text;
    out += view.sliced(copied);
    return out;
}

} // namespace

QString withNumericCharacterReferences(const QString& text)
{
    bool changed = false;
    return numericReferences(text, &changed);
}

namespace {

// What the XML parser made of a document: whether it is well-formed, and
// how deep its elements nest (the deepest element's depth; counted only
// for a well-formed document).
struct XmlCheck {
    bool wellFormed = false;
    int deepest = 0;
};

struct ElementDepth {
    int depth = 0;
    int deepest = 0;
};

// The SAX callbacks are handed the parser context (its user data).
ElementDepth* elementDepthOf(void* context)
{
    return context ? static_cast<ElementDepth*>(static_cast<xmlParserCtxtPtr>(context)->_private) : nullptr;
}

void elementStarts(void* context, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**, int, int,
                   const xmlChar**)
{
    if (ElementDepth* d = elementDepthOf(context))
        d->deepest = std::max(d->deepest, ++d->depth);
}

void elementEnds(void* context, const xmlChar*, const xmlChar*, const xmlChar*)
{
    if (ElementDepth* d = elementDepthOf(context))
        --d->depth;
}

// Whether the bytes hold "<!ENTITY", in any case. Its "!" is looked for,
// which text has far fewer of than "<".
bool declaresEntities(QByteArrayView utf8)
{
    static constexpr char kEntity[] = "ENTITY";
    const char* const begin = utf8.data();
    const char* const end = begin + utf8.size();
    for (const char* at = begin + 1; end - at >= 7;) {
        const auto* mark = static_cast<const char*>(std::memchr(at, '!', size_t(end - at - 6)));
        if (!mark)
            return false;
        if (mark[-1] == '<' && qstrnicmp(mark + 1, kEntity, 6) == 0)
            return true;
        at = mark + 1;
    }
    return false;
}

// The name of the first reference to an entity XML does not predefine
// ("&hellip;"); empty when there is none.
QString firstUndeclaredReference(QByteArrayView utf8)
{
    const char* const begin = utf8.data();
    const char* const end = begin + utf8.size();
    for (const char* at = begin; at < end;) {
        const auto* amp = static_cast<const char*>(std::memchr(at, '&', size_t(end - at)));
        if (!amp)
            break;
        const char* i = amp + 1;
        at = i;
        if (i >= end || !isAsciiLetter(char16_t(uchar(*i))))
            continue;
        while (i < end && isAsciiAlnum(char16_t(uchar(*i))))
            ++i;
        if (i < end && *i == ';') {
            const QString name = QString::fromLatin1(amp + 1, i - amp - 1);
            if (!isPredefinedEntity(name))
                return name;
        }
    }
    return QString();
}

// The bytes not yet handed to the parser.
struct Unread {
    const char* at;
    const char* end;
};

int readSome(void* context, char* buffer, int length)
{
    auto* unread = static_cast<Unread*>(context);
    const int n = int(std::min<qint64>(length, unread->end - unread->at));
    std::memcpy(buffer, unread->at, size_t(n));
    unread->at += n;
    return n;
}

// The check itself. The parser is handed the bytes a few kilobytes at a
// time, as from a file, rather than the whole of them at once, which it
// would copy first: for a whole book's page that is tens of megabytes of
// memory touched and copied for nothing.
XmlCheck checkXml(QByteArrayView utf8, QString* why)
{
    const auto refuse = [why](const QString& reason) {
        if (why)
            *why = reason;
        return XmlCheck{};
    };
    if (utf8.isEmpty())
        return refuse(QStringLiteral("empty"));
    if (utf8.size() > INT_MAX)
        return refuse(QStringLiteral("too large"));
    // Entities of its own would be lost once merged (and can be bombs).
    if (declaresEntities(utf8))
        return refuse(QStringLiteral("declares entities"));
    if (const QString name = firstUndeclaredReference(utf8); !name.isEmpty())
        return refuse(QStringLiteral("undeclared entity \"%1\"").arg(name));

    initXml();
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt || !ctxt->sax) {
        if (ctxt)
            xmlFreeParserCtxt(ctxt);
        return refuse(QStringLiteral("out of memory"));
    }
    // No tree: only the parser's own checks, which are the web engine's,
    // and the depth of the elements, counted as they open and close.
    // The web engine reads pages of any size (a whole book), so do we.
    std::memset(ctxt->sax, 0, sizeof(xmlSAXHandler));
    ctxt->sax->initialized = XML_SAX2_MAGIC;
    ctxt->sax->serror = noStructuredErrors;
    ctxt->sax->startElementNs = elementStarts;
    ctxt->sax->endElementNs = elementEnds;
    ElementDepth depth;
    ctxt->_private = &depth;
    Unread unread{utf8.data(), utf8.data() + utf8.size()};
    if (xmlDoc* doc = xmlCtxtReadIO(ctxt, readSome, nullptr, &unread, nullptr,
                                    readsAsUtf8Unasked(utf8) ? nullptr : "UTF-8",
                                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE))
        xmlFreeDoc(doc);
    const bool ok = ctxt->wellFormed && ctxt->nsWellFormed;
    if (!ok && why) {
        const xmlError& e = ctxt->lastError;
        *why = QStringLiteral("line %1: %2").arg(e.line).arg(fromXml(BAD_CAST e.message).trimmed());
    }
    xmlFreeParserCtxt(ctxt);
    return XmlCheck{ok, ok ? depth.deepest : 0};
}

} // namespace

bool isWellFormed(QByteArrayView utf8, QString* why)
{
    return checkXml(utf8, why).wellFormed;
}

bool isWellFormed(const QByteArray& utf8, QString* why)
{
    return checkXml(utf8, why).wellFormed;
}

bool isWellFormed(const QString& text, QString* why)
{
    return isWellFormed(text.toUtf8(), why);
}

QString repairedBodyContent(const QString& content)
{
    return repairElement(QString(), content, false).content;
}

namespace {

// The markup items of well-formed XML, one at a time: text, start tags,
// end tags, empty-element tags and the rest (comments, CDATA sections,
// processing instructions, the document type), which nest nothing.
class MarkupScanner {
public:
    enum Kind { Text, Start, End, Empty, Other, Done };

    explicit MarkupScanner(QStringView xml) : m_xml(xml) {}

    // The next item; its characters are [from(), to()).
    Kind next()
    {
        m_from = m_at;
        const qsizetype n = m_xml.size();
        if (m_at >= n)
            return Done;
        if (m_xml[m_at] != u'<') {
            const qsizetype lt = m_xml.indexOf(u'<', m_at);
            m_at = lt < 0 ? n : lt;
            return Text;
        }
        const QStringView rest = m_xml.sliced(m_at);
        if (rest.startsWith(u"<!--"))
            return skipPast(u"-->", 4);
        if (rest.startsWith(u"<![CDATA["))
            return skipPast(u"]]>", 9);
        if (rest.startsWith(u"<?"))
            return skipPast(u"?>", 2);
        if (rest.startsWith(u"<!")) {
            // A document type, with an internal subset in brackets.
            const qsizetype gt = m_xml.indexOf(u'>', m_at);
            const qsizetype bracket = m_xml.indexOf(u'[', m_at);
            if (bracket >= 0 && (gt < 0 || bracket < gt))
                return skipPast(u"]>", bracket - m_at + 1);
            m_at = gt < 0 ? n : gt + 1;
            return Other;
        }
        const bool end = rest.startsWith(u"</");
        // The tag's end: the first ">" outside a quoted attribute value.
        QChar quote;
        qsizetype i = m_at + 1;
        for (; i < n; ++i) {
            const QChar c = m_xml[i];
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (c == u'"' || c == u'\'') {
                quote = c;
            } else if (c == u'>') {
                break;
            }
        }
        m_at = i < n ? i + 1 : n;
        if (end)
            return End;
        return i < n && i > m_from + 1 && m_xml[i - 1] == u'/' ? Empty : Start;
    }
    qsizetype from() const { return m_from; }
    qsizetype to() const { return m_at; }

private:
    Kind skipPast(QStringView stop, qsizetype skip)
    {
        const qsizetype at = m_xml.indexOf(stop, m_at + skip);
        m_at = at < 0 ? m_xml.size() : at + stop.size();
        return Other;
    }

    QStringView m_xml;
    qsizetype m_at = 0;
    qsizetype m_from = 0;
};

QString escapedText(const QString& text)
{
    return QString(text).replace(u'&', QLatin1String("&amp;")).replace(u'<', QLatin1String("&lt;"))
        .replace(u'>', QLatin1String("&gt;"));
}

// The paragraph that tells the reader where a chapter's structure ends.
QString nestingNoticeParagraph(const QString& text)
{
    return QLatin1String("<p class=\"wf-nesting-notice\">") + escapedText(text) + QLatin1String("</p>");
}

} // namespace

int nestingDepth(QStringView xml)
{
    MarkupScanner scan(xml);
    int depth = 0;
    int deepest = 0;
    for (MarkupScanner::Kind k = scan.next(); k != MarkupScanner::Done; k = scan.next()) {
        if (k == MarkupScanner::Start)
            deepest = std::max(deepest, ++depth);
        else if (k == MarkupScanner::Empty)
            deepest = std::max(deepest, depth + 1);
        else if (k == MarkupScanner::End && depth > 0)
            --depth;
    }
    return deepest;
}

QString withNestingFlattened(const QString& xml, int maxDepth, const QString& notice)
{
    if (nestingDepth(xml) <= maxDepth)
        return xml;
    QString out;
    out.reserve(xml.size() + notice.size() + 32);
    MarkupScanner scan(xml);
    int depth = 0;
    bool told = notice.isEmpty();
    // A deep element is held back until it is known to hold no element: a
    // paragraph of text keeps its tags (and its id, which links may name),
    // a wrapper of other elements goes, its content kept.
    QString heldTag;
    QString heldContent;
    int heldDepth = 0;
    const auto unwrapHeld = [&] {
        if (heldDepth == 0)
            return;
        if (!told) {
            out += nestingNoticeParagraph(notice);
            told = true;
        }
        out += heldContent;
        heldTag.clear();
        heldContent.clear();
        heldDepth = 0;
    };
    for (MarkupScanner::Kind k = scan.next(); k != MarkupScanner::Done; k = scan.next()) {
        const QStringView item = QStringView(xml).sliced(scan.from(), scan.to() - scan.from());
        switch (k) {
        case MarkupScanner::Start:
            if (++depth > maxDepth) {
                unwrapHeld();
                heldTag = item.toString();
                heldDepth = depth;
            } else {
                out += item;
            }
            break;
        case MarkupScanner::Empty:
            // It holds nothing, so it adds one level at most, wherever it is.
            unwrapHeld();
            out += item;
            break;
        case MarkupScanner::End:
            if (heldDepth != 0 && heldDepth == depth) {
                out += heldTag;
                out += heldContent;
                out += item;
                heldTag.clear();
                heldContent.clear();
                heldDepth = 0;
            } else {
                unwrapHeld();
                if (depth <= maxDepth)
                    out += item;
            }
            depth = std::max(0, depth - 1);
            break;
        default:
            if (heldDepth != 0)
                heldContent += item;
            else
                out += item;
        }
    }
    unwrapHeld();
    return out;
}

namespace {

QString nestingNoticeText(int depth)
{
    return QCoreApplication::translate("WellFormedXHTML",
                                       "Wrenfield: from here on this chapter is nested %L1 levels deep, too deep "
                                       "to be laid out as written; its text follows without that structure.")
        .arg(depth);
}

// A well-formed document nested deeper than the bound, flattened there with
// a word to the reader; any other as it is.
QString withinNestingBound(const QString& doc)
{
    const int depth = nestingDepth(doc);
    return depth <= kMaxNestingDepth ? doc : withNestingFlattened(doc, kMaxNestingDepth, nestingNoticeText(depth));
}

} // namespace

QString documentForXHTMLPage(const QString& text, bool* repaired)
{
    return documentForXHTMLPage(text, QByteArray(), repaired);
}

QString documentForXHTMLPage(const QString& text, const QByteArray& utf8, bool* repaired)
{
    if (repaired)
        *repaired = false;
    bool changed = false;
    QString doc = numericReferences(text, &changed);
    const XmlCheck check = !changed && !utf8.isEmpty() ? checkXml(utf8, nullptr) : checkXml(doc.toUtf8(), nullptr);
    // The parser counted the depth of a well-formed document: it is only
    // scanned again (and flattened) when it is too deep.
    if (check.wellFormed)
        return check.deepest <= kMaxNestingDepth ? doc : withinNestingBound(doc);
    if (doc.size() > kMaxMendedChars)
        return doc;
    if (repaired)
        *repaired = true;

    // The body: its start tag and its content up to the last end tag.
    const qsizetype bodyTag = findStartTag(doc, QLatin1String("<body"), 0);
    const qsizetype bodyTagEnd = bodyTag < 0 ? -1 : doc.indexOf(u'>', bodyTag);
    qsizetype contentStart = 0;
    QString startTag;
    if (bodyTagEnd > bodyTag) {
        contentStart = bodyTagEnd + 1;
        startTag = doc.mid(bodyTag, contentStart - bodyTag);
    }
    qsizetype contentEnd = doc.lastIndexOf(QLatin1String("</body>"), -1, Qt::CaseInsensitive);
    if (contentEnd < contentStart)
        contentEnd = doc.size();

    QString out;
    if (bodyTagEnd > bodyTag) {
        // The head, when it stands before the body.
        const qsizetype headTag = findStartTag(doc, QLatin1String("<head"), 0);
        const qsizetype headTagEnd = headTag < 0 || headTag > bodyTag ? -1 : doc.indexOf(u'>', headTag);
        const qsizetype headEnd =
            headTagEnd < 0 ? -1 : doc.indexOf(QLatin1String("</head>"), headTagEnd, Qt::CaseInsensitive);
        if (headTagEnd > 0 && headEnd > headTagEnd && headEnd < bodyTag) {
            out += QStringView(doc).first(headTagEnd + 1);
            out += repairElement(QString(), doc.mid(headTagEnd + 1, headEnd - headTagEnd - 1), true).content;
            out += QStringView(doc).sliced(headEnd, bodyTag - headEnd);
        } else {
            out += QStringView(doc).first(bodyTag);
        }
    }
    const Repaired body = repairElement(startTag, doc.mid(contentStart, contentEnd - contentStart), false);
    out += body.openTag.isEmpty() ? startTag : body.openTag;
    // Mending unwraps what stands too deep; the reader hears of it first.
    const int depth = nestingDepth(doc);
    if (depth > kMaxNestingDepth)
        out += nestingNoticeParagraph(nestingNoticeText(depth));
    out += body.content;
    out += QStringView(doc).sliced(contentEnd);
    return out;
}

bool holdsParserError(QByteArrayView markup)
{
    // The element is the web engine's own: book text "<parsererror" is
    // escaped in laid-out markup.
    // A cached page of many megabytes is checked as it opens: each tag's
    // name is compared, which is several times quicker than searching the
    // whole text without regard to case.
    static constexpr char kName[] = "parsererror";
    constexpr qsizetype nameLength = sizeof(kName) - 1;
    const char* at = markup.data();
    const char* const end = at + markup.size();
    while (end - at > nameLength) {
        const auto* open = static_cast<const char*>(std::memchr(at, '<', size_t(end - at - nameLength)));
        if (!open)
            return false;
        if (qstrnicmp(open + 1, kName, nameLength) == 0)
            return true;
        at = open + 1;
    }
    return false;
}

bool holdsParserError(const QByteArray& markup)
{
    return holdsParserError(QByteArrayView(markup));
}

bool holdsParserError(const QString& markup)
{
    return markup.contains(QLatin1String("<parsererror"), Qt::CaseInsensitive);
}

} // namespace wf::WellFormedXHTML
