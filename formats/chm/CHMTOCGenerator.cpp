/*
 * Turns a CHM sitemap into either a nested outline or a flat list of chapter labels. Both roads
 * decode the bytes, parse them into a libxml2 tree and let walkElements call back at the start and
 * end of each element: ul changes the depth, param carries labels and targets. The outline road
 * rewrites targets into anchors of the merged page, while the label road passes them on with just
 * the leading "./" removed. The tree lives no longer than one call.
 */
#include "formats/chm/CHMTOCGenerator.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <climits>
#include <functional>
#include <mutex>
#include <memory>

#include "formats/chm/CHMObjects.h"

namespace wf {

namespace {

const QString kDefaultSitemapEncoding = QStringLiteral("iso_8859_1");

struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

bool named(const xmlNode* node, const char* name)
{
    return node->name && xmlStrcasecmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

// The values of a param element's "name" and "value" attributes (the last
// of each wins); null when absent.
void paramAttributes(const xmlNode* node, QString& name, QString& value)
{
    for (const xmlAttr* attr = node->properties; attr; attr = attr->next) {
        if (!attr->name)
            continue;
        const bool isName = xmlStrcasecmp(attr->name, reinterpret_cast<const xmlChar*>("name")) == 0;
        const bool isValue = xmlStrcasecmp(attr->name, reinterpret_cast<const xmlChar*>("value")) == 0;
        if (!isName && !isValue)
            continue;
        // The last argument has entities replaced by their text. The string returned is a fresh
        // allocation that must go back through xmlFree.
        xmlChar* text = xmlNodeListGetString(node->doc, attr->children, 1);
        const QString decoded = QString::fromUtf8(text ? reinterpret_cast<const char*>(text) : "");
        if (text)
            xmlFree(text);
        (isName ? name : value) = decoded;
    }
}

// Calls start for every element of the document in order and end after
// its children, without recursion (a hostile sitemap nests deeply).
void walkElements(xmlDoc* doc, const std::function<void(xmlNode*)>& start, const std::function<void(xmlNode*)>& end)
{
    // The parent of a top-level node is the document, which libxml2 lays out with the same leading
    // fields as a node; climbing back to it ends the walk.
    xmlNode* top = reinterpret_cast<xmlNode*>(doc);
    xmlNode* node = doc ? doc->children : nullptr;
    while (node) {
        if (node->type == XML_ELEMENT_NODE) {
            // The callbacks must leave the tree's links alone, since children, next and parent are
            // read after they return.
            start(node);
            if (node->children) {
                node = node->children;
                continue;
            }
        }
        // Leave the node, and every ancestor whose last child it was.
        while (node) {
            // For a ul holding one li with one param, the calls run start ul, li, param, then end
            // param, li, ul. An element without children gets its end at once.
            if (node->type == XML_ELEMENT_NODE)
                end(node);
            if (node->next) {
                node = node->next;
                break;
            }
            node = node->parent;
            if (node == top)
                return;
        }
    }
}

// The sitemap as a tree; nullptr when nothing could be parsed.
std::unique_ptr<xmlDoc, DocFree> parseSitemap(const QByteArray& data, const QString& encoding, bool encodingGiven)
{
    if (data.isEmpty())
        return nullptr;
    // An encoding that wasn't given reaches the decoder as a null name, so the default name takes
    // no part in the decoding.
    const QByteArray utf8 = chmDecodeText(data, encodingGiven ? encoding : QString()).toUtf8();
    if (utf8.isEmpty())
        return nullptr;
    static std::once_flag once;
    // libxml2 wants its global setup done before several threads parse, and the quick view may run
    // on any thread.
    std::call_once(once, [] { xmlInitParser(); });
    return std::unique_ptr<xmlDoc, DocFree>(
        htmlReadMemory(utf8.constData(), int(std::min<qsizetype>(utf8.size(), INT_MAX)), "sitemap", "UTF-8",
                       HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING
                           | HTML_PARSE_IGNORE_ENC));
}

} // namespace

QString chmStripDotSlash(const QString& path)
{
    QString p = path;
    while (p.startsWith(QLatin1String("./")))
        p.remove(0, 2);
    return p;
}

QString chmMergedPagePath(const QString& target)
{
    const qsizetype hash = target.indexOf(u'#');
    const QString file = chmBookTopicPath(hash >= 0 ? target.left(hash) : target);
    if (file.isNull())
        return QString();
    // The first "#" splits the target: "a.htm#s/1#b" gives the file "a.htm" and the fragment
    // "s1b", which follows the file's key directly.
    QString fragment = hash >= 0 ? target.mid(hash + 1) : QString();
    fragment.remove(u'#');
    fragment.remove(u'/');
    return QStringLiteral("chmbook.html#") + chmFileKey(file) + fragment;
}

// ---- the outline ----------------------------------------------------------------------------

CHMTOCGenerator::CHMTOCGenerator(QByteArray data, const QString& encodingName)
    : m_data(std::move(data)), m_encodingName(encodingName.isEmpty() ? kDefaultSitemapEncoding : encodingName),
      m_encodingGiven(!encodingName.isEmpty())
{
}

void CHMTOCGenerator::doParsingForOutline(COutline& outline)
{
    std::unique_ptr<xmlDoc, DocFree> doc = parseSitemap(m_data, m_encodingName, m_encodingGiven);
    // The bytes are let go once parsed, so the outline can be built one time; a second call finds
    // nothing to parse.
    m_data.clear();
    if (!doc)
        return;
    DocOutline* root = outline.getRootOutline().get();
    int depth = 0;
    int shifted = 0;  // lists entered in the outline, at most kMaxDepth
    walkElements(
        doc.get(),
        [&](xmlNode* node) {
            if (named(node, "ul")) {
                // With 66 nested lists depth reaches 66 but only 64 are entered. Lists 66 and 65
                // then close without a shiftOut, and number 64 is the first to leave.
                if (++depth <= kMaxDepth) {
                    outline.shiftIn();
                    ++shifted;
                }
            } else if (named(node, "li")) {
                // Nesting is read from the lists alone, so the end of an li needs no step, and a
                // sublist counts the same inside its li or after it.
                outline.insertNewItem();
            } else if (named(node, "param")) {
                DocOutline* item = outline.currentItem();
                if (!item || item == root)
                    return;  // the site's own properties, before any entry
                QString name, value;
                paramAttributes(node, name, value);
                if (name.isNull() || value.isNull())
                    return;
                if (name.compare(QLatin1String("Name"), Qt::CaseInsensitive) == 0
                    || name.compare(QLatin1String("Keyword"), Qt::CaseInsensitive) == 0) {
                    // The first name that isn't empty stays the label; later ones in the same
                    // entry are passed over.
                    if (item->label().isEmpty())
                        item->setLabel(value);
                } else if (name.compare(QLatin1String("Local"), Qt::CaseInsensitive) == 0) {
                    const QString target = chmStripDotSlash(value);
                    const QString path = chmMergedPagePath(target);
                    if (path.isNull())
                        return;
                    outline.setItem(item, path);
                    item->setRawPath(target);
                }
            }
        },
        [&](xmlNode* node) {
            if (!named(node, "ul"))
                return;
            if (depth-- <= kMaxDepth && shifted > 0) {
                outline.shiftOut();
                --shifted;
            }
        });
    while (shifted-- > 0)
        outline.shiftOut();
}

// ---- labels for the quick view ----------------------------------------------------------------

void chmCollectTOCLabels(const QByteArray& data, QStringList& labels, const QString& encodingName,
                         QStringList* targets)
{
    std::unique_ptr<xmlDoc, DocFree> doc =
        parseSitemap(data, encodingName.isEmpty() ? kDefaultSitemapEncoding : encodingName, !encodingName.isEmpty());
    if (!doc)
        return;
    int depth = 0;
    int firstLevel = 0;
    int secondLevel = 0;
    QStringList first, second;
    walkElements(
        doc.get(),
        [&](xmlNode* node) {
            if (named(node, "ul")) {
                ++depth;
                // The first list opens at depth 1 and the first one inside it at 2. Names outside
                // the lists, or deeper than 2, go to neither collection.
                if (firstLevel == 0)
                    firstLevel = depth;
                else if (secondLevel == 0 && depth > firstLevel)
                    secondLevel = depth;
                return;
            }
            if (!named(node, "param"))
                return;
            QString name, value;
            paramAttributes(node, name, value);
            if (name.isNull() || value.isNull())
                return;
            if (name.compare(QLatin1String("Name"), Qt::CaseInsensitive) == 0
                || name.compare(QLatin1String("Keyword"), Qt::CaseInsensitive) == 0) {
                if (depth == firstLevel && firstLevel > 0)
                    first.append(value);
                else if (depth == secondLevel && secondLevel > 0)
                    second.append(value);
            } else if (targets && name.compare(QLatin1String("Local"), Qt::CaseInsensitive) == 0) {
                // Targets are taken at any depth, not just from the two levels that give labels,
                // so the two lists don't match entry by entry.
                targets->append(chmStripDotSlash(value));
            }
        },
        [&](xmlNode* node) {
            if (named(node, "ul"))
                --depth;
        });
    // One top entry "Guide" over "Intro" and "Usage" gives the latter two; over "Intro" alone it
    // gives "Guide".
    labels.append(first.size() == 1 && second.size() > 1 ? second : first);
}

} // namespace wf
