/*
 * Opens an EPUB archive, reads its control documents into one Container record and answers queries
 * on it: metadata, manifest paths, spine, contents entries and the bytes of inner files. epub_open
 * works in a fixed order, central directory, encryption list, package, since finding a file needs
 * the directory and reading one consults the encryption list. Afterwards the Container is held as
 * const through shared pointers: spine iterators keep it alive themselves, while contents
 * iterators own copies of their entries. Links found in the documents are resolved by
 * resolveContainerPath, where null means refused and empty means the container's root.
 */
#include "formats/epub/EpubContainer.h"
#include "formats/epub/EpubZip.h"

#include <QFile>
#include <QHash>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>


#include <climits>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

Q_LOGGING_CATEGORY(lcEpub, "wf.epub")

namespace wfepub {

namespace {

// Control files (container, package, NCX, nav, encryption) are small; a
// larger one is taken as hostile rather than parsed.
constexpr qint64 kMaxControlFileSize = qint64(32) << 20;

// ---------------------------------------------------------------------------
// Paths.

struct Href {
    QString path;      // inside the container; null when refused
    QString fragment;  // decoded, without "#"
    // Set when the href carries a scheme; path then stays null and raw holds the link to hand on.
    bool external = false;
    QString raw;
};

QString containerFolderOf(const QString& path)
{
    // The slash is kept: "OEBPS/ch1.xhtml" gives "OEBPS/", and a name without a slash gives null.
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash + 1);
}

QString containerPercentDecoded(const QString& text)
{
    if (!text.contains(u'%'))
        return text;
    // The escapes stand for UTF-8 bytes, so "caf%C3%A9" becomes "café".
    return QUrl::fromPercentEncoding(text.toUtf8());
}

bool containerHasScheme(const QString& href)
{
    // The colon must come before any slash: "mailto:x" has a scheme, "text/a:b.xhtml" has none.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]*:"));
    return scheme.match(href).hasMatch();
}

// An href of the document at basePath: fragment and query split off, the path
// percent-decoded and resolved. An empty path part names the document itself.
Href parseHref(const QString& basePath, const QString& href)
{
    Href out;
    out.raw = href.trimmed();
    // A blank href names nothing and leaves path null, unlike "#x", which names the base document.
    if (out.raw.isEmpty())
        return out;
    if (containerHasScheme(out.raw)) {
        out.external = true;
        return out;
    }
    QString part = out.raw;
    // Fragment and query are cut off before decoding, so an escaped "%23" or "%3F" stays part of
    // the file name. With base "OEBPS/nav.xhtml", "ch%201.xhtml?x#a%20b" gives the path "OEBPS/ch
    // 1.xhtml" and the fragment "a b".
    const qsizetype hash = part.indexOf(u'#');
    if (hash >= 0) {
        out.fragment = containerPercentDecoded(part.mid(hash + 1));
        part.truncate(hash);
    }
    const qsizetype query = part.indexOf(u'?');
    if (query >= 0)
        part.truncate(query);
    if (part.isEmpty()) {
        out.path = basePath;
        return out;
    }
    out.path = resolveContainerPath(basePath, containerPercentDecoded(part));
    return out;
}

QString linkOf(const Href& href)
{
    // External links go out as written, refused ones as null. Inner links are rebuilt from the
    // resolved path and the decoded fragment, so they are container paths, no longer relative to
    // the document they came from.
    if (href.external)
        return href.raw;
    if (href.path.isNull())
        return {};
    return href.fragment.isEmpty() ? href.path : href.path + u'#' + href.fragment;
}

// ---------------------------------------------------------------------------
// XML: libxml2, never from the network, never expanding external entities,
// recovering what it can of a broken document.

struct ContainerXmlDocFree { void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); } };
using XmlDoc = std::unique_ptr<xmlDoc, ContainerXmlDocFree>;

void initXmlForContainer()
{
    static std::once_flag once;
    // libxml2 wants its global state set up once before several threads parse; call_once sees to
    // that when two books are opened at the same time.
    std::call_once(once, [] { xmlInitParser(); });
}

XmlDoc parseXml(const QByteArray& data, bool htmlFallback)
{
    // A missing file arrives here as empty data and gives no document. The size limit also keeps
    // the casts to int below in range.
    if (data.isEmpty() || data.size() > kMaxControlFileSize)
        return {};
    // XML_PARSE_NOENT is left out on purpose: entity references then stay nodes of their own,
    // which appendText and attr pass over.
    const int options = XML_PARSE_NONET | XML_PARSE_RECOVER | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    XmlDoc doc(xmlReadMemory(data.constData(), int(data.size()), nullptr, nullptr, options));
    // For nav documents, which may be HTML that the XML parser gets no root element from. The
    // package, NCX and container documents are read without this fallback.
    if ((!doc || !xmlDocGetRootElement(doc.get())) && htmlFallback) {
        doc.reset(htmlReadMemory(data.constData(), int(data.size()), nullptr, nullptr,
                                 HTML_PARSE_NONET | HTML_PARSE_RECOVER | HTML_PARSE_NOERROR
                                     | HTML_PARSE_NOWARNING));
    }
    // A document without a root counts as a failure, so callers may use the root of a returned
    // document unchecked.
    if (doc && !xmlDocGetRootElement(doc.get()))
        doc.reset();
    return doc;
}

bool nameIs(const xmlNode* node, const char* localName)
{
    // libxml2 keeps a declared namespace prefix apart from the name, so "title" matches "dc:title"
    // and "item" matches "opf:item". Letter case is ignored because the names in real packages
    // vary.
    return node && node->type == XML_ELEMENT_NODE && node->name
        && xmlStrcasecmp(node->name, reinterpret_cast<const xmlChar*>(localName)) == 0;
}

// Text and CDATA below a node. Entity references are not followed, so a
// document cannot make us expand entities it declared.
void appendText(const xmlNode* node, QByteArray& out, int depth = 0)
{
    // Bounds the recursion; text nested deeper than this is left out.
    if (depth > 256)
        return;
    for (const xmlNode* child = node ? node->children : nullptr; child; child = child->next) {
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
            if (child->content)
                out.append(reinterpret_cast<const char*>(child->content));
        } else if (child->type == XML_ELEMENT_NODE) {
            appendText(child, out, depth + 1);
        }
    }
}

QString textOf(const xmlNode* node)
{
    QByteArray bytes;
    appendText(node, bytes);
    // libxml2 stores text as UTF-8 whatever the encoding of the document, so this conversion holds
    // for all of them.
    return QString::fromUtf8(bytes);
}

// An attribute by its local name, whatever its namespace; "epub:type" also
// matches the literal name the HTML parser gives it. Null when absent.
QString attr(const xmlNode* node, const char* localName, const char* literalName = nullptr)
{
    if (!node || node->type != XML_ELEMENT_NODE)
        return {};
    for (const xmlAttr* a = node->properties; a; a = a->next) {
        if (!a->name)
            continue;
        const bool match = xmlStrcmp(a->name, reinterpret_cast<const xmlChar*>(localName)) == 0
            || (literalName && xmlStrcmp(a->name, reinterpret_cast<const xmlChar*>(literalName)) == 0);
        if (!match)
            continue;
        QByteArray value;
        for (const xmlNode* c = a->children; c; c = c->next) {
            if (c->type == XML_TEXT_NODE && c->content)
                value.append(reinterpret_cast<const char*>(c->content));
        }
        // Passing pointer and size makes a present but empty attribute an empty string that is not
        // null, so isNull() tells absent from empty; readMetadata relies on this for "refines".
        return QString::fromUtf8(value.constData(), value.size());
    }
    return {};
}

bool hasToken(const QString& list, const QString& token)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Whole tokens are compared: "nav scripted" contains "nav", "navigation" does not.
    const QStringList tokens = list.split(blanks, Qt::SkipEmptyParts);
    for (const QString& t : tokens) {
        if (t.compare(token, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The epub:type of a nav-document element.
QString epubType(const xmlNode* node)
{
    return attr(node, "type", "epub:type");
}

const xmlNode* firstChild(const xmlNode* node, const char* localName)
{
    for (const xmlNode* c = node ? node->children : nullptr; c; c = c->next) {
        if (nameIs(c, localName))
            return c;
    }
    return nullptr;
}

// Every element below node, depth first, in document order.
void forEachElement(const xmlNode* node, const std::function<bool(const xmlNode*)>& visit, int depth = 0)
{
    if (depth > 256)
        return;
    for (const xmlNode* c = node ? node->children : nullptr; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        // A false from visit skips the children of that element, not its siblings. Visitors that
        // have found their result therefore go on returning false for the rest of the walk.
        if (visit(c))
            forEachElement(c, visit, depth + 1);
    }
}

const xmlNode* findElement(const xmlNode* root, const char* localName)
{
    // The root itself may be the match; after that the first one in document order is taken.
    if (nameIs(root, localName))
        return root;
    const xmlNode* found = nullptr;
    forEachElement(root, [&](const xmlNode* n) {
        if (found)
            return false;
        if (nameIs(n, localName)) {
            found = n;
            return false;
        }
        return true;
    });
    return found;
}

// ---------------------------------------------------------------------------
// The container's records.

struct ManifestItem {
    QString id;
    QString path;  // null when the href is refused
    QString mediaType;
    QString properties;
};

struct SpineItem {
    // Index into Package::manifest, or -1 when the idref names no item. Such entries stay in the
    // spine, so check this before indexing.
    int manifest = -1;
    bool linear = true;
};

struct TocEntry {
    // 1 is the top level; guide entries have no nesting and keep it.
    int depth = 1;
    QString label;
    QString link;
};

struct MetaValue {
    // The number given by metadataKind, or MetaEntries for a meta element.
    int kind;
    QString value;
};

struct Package {
    QString opfPath;
    QString version;
    std::vector<MetaValue> metadata;
    std::vector<ManifestItem> manifest;
    // Holds indices, not pointers, because the manifest vector still grows while this is filled.
    // Of items sharing an id the first one counts.
    QHash<QString, int> manifestById;
    std::vector<SpineItem> spine;
    std::vector<TocEntry> guide;
    QString guideCover;
    QString ncxPath;
    QString navPath;
    QString coverImage;  // manifest item marked "cover-image"
};

// The archive, and what the container and package documents say of it.
struct Container : ZipArchive {
    QSet<QString> encrypted;  // paths listed as encrypted by the publisher
    Package package;

    const ZipEntry* find(const QString& name) const;
    QByteArray read(const QString& name, qint64 cap = kMaxInnerFileSize, bool* tooLarge = nullptr) const;
    bool readable(const QString& path) const;
};

} // namespace

struct Epub {
    // Shared with the spine iterators, which may therefore outlive this handle.
    std::shared_ptr<const Container> c;
};

struct EIterator {
    std::shared_ptr<const Container> c;
    std::vector<int> items;  // spine indices of the walk
    size_t pos = 0;
};

struct TIterator {
    std::vector<TocEntry> entries;
    size_t pos = 0;
};

// The deleters are defined down here because delete needs the complete types.
void EpubCloser::operator()(Epub* epub) const { delete epub; }
void EIteratorFree::operator()(EIterator* it) const { delete it; }
void TIteratorFree::operator()(TIterator* it) const { delete it; }

QString resolveContainerPath(const QString& basePath, const QString& relative)
{
    QString rel = relative;
    // Some books write Windows separators; "Text\ch1.xhtml" is read as "Text/ch1.xhtml".
    rel.replace(u'\\', u'/');
    if (rel.contains(QChar(0)))
        return {};
    QStringList segments;
    // A leading slash starts at the container's root, so the base does not count.
    if (!rel.startsWith(u'/')) {
        QString base = basePath;
        base.replace(u'\\', u'/');
        segments = containerFolderOf(base).split(u'/', Qt::SkipEmptyParts);
        // The base folder is trusted no more than the href.
        QStringList clean;
        for (const QString& s : segments) {
            if (s == QLatin1String("."))
                continue;
            if (s == QLatin1String("..")) {
                if (clean.isEmpty())
                    return {};
                clean.removeLast();
                continue;
            }
            clean << s;
        }
        segments = clean;
    }
    // From "OEBPS/Text/ch1.xhtml", "../Images/a.png" removes "Text" and gives
    // "OEBPS/Images/a.png". From "ch1.xhtml" at the root there is nothing to remove, and the
    // result is null.
    const QStringList parts = rel.split(u'/', Qt::SkipEmptyParts);
    for (const QString& s : parts) {
        if (s == QLatin1String("."))
            continue;
        if (s == QLatin1String("..")) {
            if (segments.isEmpty())
                return {};
            segments.removeLast();
            continue;
        }
        segments << s;
    }
    QString out = segments.join(u'/');
    // An href for the root itself, such as "." in a top-level file, must come out empty rather
    // than null, which is kept for refused paths.
    if (out.isNull())
        out = QLatin1String("");
    return out;
}

namespace {

const ZipEntry* Container::find(const QString& name) const
{
    QString path = name;
    if (path.startsWith(u'/'))
        path.remove(0, 1);
    path = resolveContainerPath(QString(), path);
    // Covers both a refused path (null) and the root (empty); neither names an entry.
    if (path.isEmpty())
        return nullptr;
    auto it = byName.constFind(path);
    if (it == byName.constEnd()) {
        // Exact spelling comes first, then a match without regard to case, since books made on
        // systems that ignore case often differ: "images/A.PNG" finds "Images/a.png".
        it = byFoldedName.constFind(path.toCaseFolded());
        if (it == byFoldedName.constEnd())
            return nullptr;
    }
    return &entries[size_t(*it)];
}

QByteArray Container::read(const QString& name, qint64 cap, bool* tooLarge) const
{
    // The name as given is tried before its decoded form, so an entry whose real name contains
    // "%20" can still be reached.
    const ZipEntry* entry = find(name);
    // References taken straight from a page's text are still escaped.
    if (!entry && name.contains(u'%'))
        entry = find(containerPercentDecoded(name));
    // The list holds entry names in the archive's spelling, so the entry's name is looked up and
    // not the one asked for.
    if (!entry || encrypted.contains(entry->name))
        return {};
    // Judged by the size the entry states. The cast needs a cap that is not negative, which
    // epub_get_data ensures; for a missing or encrypted file the flag is left untouched.
    if (tooLarge)
        *tooLarge = entry->size > quint64(cap);
    return readEntry(*entry, cap);
}

bool Container::readable(const QString& path) const
{
    if (path.isEmpty())
        return false;
    const ZipEntry* entry = find(path);
    // Bit 0 of the ZIP flags marks an entry encrypted by the archive itself. Nothing is unpacked
    // here, so damaged data is not noticed.
    return entry && !(entry->flags & 0x0001) && !encrypted.contains(entry->name);
}

// ---------------------------------------------------------------------------
// OCF container, encryption list, package document.

QString findPackagePath(const Container& c)
{
    const XmlDoc doc = parseXml(c.read(QStringLiteral("META-INF/container.xml"), kMaxControlFileSize), false);
    if (doc) {
        QString first;
        QString found;
        forEachElement(xmlDocGetRootElement(doc.get()), [&](const xmlNode* n) {
            if (!found.isEmpty())
                return false;
            if (nameIs(n, "rootfile")) {
                const QString path = attr(n, "full-path").trimmed();
                if (!path.isEmpty()) {
                    // Kept in case no rootfile carries the package media type.
                    if (first.isEmpty())
                        first = path;
                    const QString type = attr(n, "media-type").trimmed();
                    if (type.compare(QLatin1String("application/oebps-package+xml"), Qt::CaseInsensitive) == 0)
                        found = path;
                }
            }
            return true;
        });
        if (found.isEmpty())
            found = first;
        if (!found.isEmpty()) {
            // The path is tried as written and then decoded. The entry's own name is returned, so
            // that paths resolved against the package start from the archive's spelling.
            if (c.find(found))
                return c.find(found)->name;
            const QString decoded = containerPercentDecoded(found);
            if (c.find(decoded))
                return c.find(decoded)->name;
        }
    }
    // No usable container file: the first package document in the archive.
    for (const ZipEntry& e : c.entries) {
        if (e.name.endsWith(QLatin1String(".opf"), Qt::CaseInsensitive))
            return e.name;
    }
    return {};
}

bool isFontObfuscation(const QString& algorithm)
{
    // These two schemes scramble embedded fonts and leave the book's text alone. Files listed with
    // them stay out of the encrypted set, so they do not count as locked content.
    return algorithm == QLatin1String("http://www.idpf.org/2008/embedding")
        || algorithm == QLatin1String("http://ns.adobe.com/pdf/enc#RC");
}

void readEncryption(Container& c)
{
    const XmlDoc doc = parseXml(c.read(QStringLiteral("META-INF/encryption.xml"), kMaxControlFileSize), false);
    // Most books have no encryption file; the set then stays empty.
    if (!doc)
        return;
    forEachElement(xmlDocGetRootElement(doc.get()), [&](const xmlNode* n) {
        if (!nameIs(n, "EncryptedData"))
            return true;
        const xmlNode* method = findElement(n, "EncryptionMethod");
        const xmlNode* ref = findElement(n, "CipherReference");
        const QString algorithm = attr(method, "Algorithm").trimmed();
        const QString uri = attr(ref, "URI");
        // An entry that names no algorithm counts as encrypted, since a null name matches neither
        // font scheme.
        if (ref && !isFontObfuscation(algorithm)) {
            // These URIs start at the container's root, not at the META-INF folder, hence the null
            // base.
            const Href href = parseHref(QString(), uri);
            if (!href.path.isEmpty()) {
                const ZipEntry* entry = c.find(href.path);
                // Stored in the archive's spelling because read() and readable() compare entry
                // names; a path with no entry is kept as resolved.
                c.encrypted.insert(entry ? entry->name : href.path);
            }
        }
        return false;
    });
}

int metadataKind(const xmlNode* n)
{
    // The position in this table is the kind that gets stored, so "creator" at 2 and "contributor"
    // at 3 must agree with MetaCreator and MetaContributor. Do not reorder it on its own.
    static const char* const names[] = {"identifier", "title", "creator", "contributor", "subject",
                                        "publisher", "description", "date", "type", "format",
                                        "source", "language", "relation", "coverage", "rights"};
    for (int i = 0; i < int(std::size(names)); ++i) {
        if (nameIs(n, names[i]))
            return i;
    }
    return -1;
}

void readMetadata(const xmlNode* metadata, Package& p)
{
    if (!metadata)
        return;
    // EPUB 3 gives roles through refining meta elements.
    QHash<QString, QString> roles;
    // Roles are gathered in a pass of their own because a refining meta may stand after the
    // creator it describes. Its target "#c1" is stored as "c1", to be looked up by the creator's
    // id; the first role for an id is kept.
    forEachElement(metadata, [&](const xmlNode* n) {
        if (nameIs(n, "meta") && attr(n, "property").trimmed() == QLatin1String("role")) {
            QString target = attr(n, "refines").trimmed();
            if (target.startsWith(u'#'))
                target.remove(0, 1);
            if (!target.isEmpty() && !roles.contains(target))
                roles.insert(target, textOf(n).simplified());
        }
        return true;
    });
    forEachElement(metadata, [&](const xmlNode* n) {
        const int kind = metadataKind(n);
        if (kind >= 0) {
            QString value = textOf(n).simplified();
            if (kind == MetaCreator || kind == MetaContributor) {
                // The EPUB 2 role attribute on the element itself goes before a refining meta.
                // Either way "aut" puts "Author: " in front of the name, other codes are shown as
                // they are, and without a role the name stands alone.
                QString role = attr(n, "role").trimmed();
                if (role.isEmpty())
                    role = roles.value(attr(n, "id").trimmed());
                if (role == QLatin1String("aut"))
                    role = QStringLiteral("Author");
                if (!role.isEmpty())
                    value = role + QLatin1String(": ") + value;
            }
            p.metadata.push_back({kind, value});
            return false;
        }
        if (nameIs(n, "meta")) {
            const QString name = attr(n, "name").trimmed();
            if (!name.isEmpty()) {
                // epubLoadCoverInfo takes this "name: content" form apart again, so the separator
                // must stay as it is.
                p.metadata.push_back({MetaEntries, name + QLatin1String(": ") + attr(n, "content").trimmed()});
            } else {
                const QString property = attr(n, "property").trimmed();
                // A meta that refines another element says something about that element, not about
                // the book, and is left out.
                if (!property.isEmpty() && attr(n, "refines").isNull())
                    p.metadata.push_back({MetaEntries, property + QLatin1String(": ") + textOf(n).simplified()});
            }
            return false;
        }
        return true;  // legacy wrappers (dc-metadata, x-metadata)
    });
}

bool readPackage(Container& c, QString* why)
{
    Package& p = c.package;
    // Stored in the container before anything can fail, so that refusedForEncryption can still
    // look at it when the package cannot be read.
    p.opfPath = findPackagePath(c);
    if (p.opfPath.isEmpty()) {
        *why = QStringLiteral("no package document");
        return false;
    }
    const XmlDoc doc = parseXml(c.read(p.opfPath, kMaxControlFileSize), false);
    if (!doc) {
        *why = QStringLiteral("the package document cannot be parsed");
        return false;
    }
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    const xmlNode* package = findElement(root, "package");
    // A document without a package element is searched from its root instead of being given up.
    if (!package)
        package = root;
    p.version = attr(package, "version").trimmed();

    readMetadata(findElement(package, "metadata"), p);

    if (const xmlNode* manifest = findElement(package, "manifest")) {
        for (const xmlNode* n = manifest->children; n; n = n->next) {
            if (!nameIs(n, "item"))
                continue;
            ManifestItem item;
            item.id = attr(n, "id").trimmed();
            item.mediaType = attr(n, "media-type").trimmed();
            item.properties = attr(n, "properties");
            const Href href = parseHref(p.opfPath, attr(n, "href"));
            // An item with an external or refused href keeps its place with a null path, so its id
            // still resolves.
            if (!href.external && !href.path.isEmpty())
                item.path = href.path;
            // The index is that of the item pushed at the end of this round; nothing may be pushed
            // in between.
            if (!item.id.isEmpty() && !p.manifestById.contains(item.id))
                p.manifestById.insert(item.id, int(p.manifest.size()));
            if (!item.path.isEmpty()) {
                if (p.navPath.isEmpty() && hasToken(item.properties, QStringLiteral("nav")))
                    p.navPath = item.path;
                if (p.coverImage.isEmpty() && hasToken(item.properties, QStringLiteral("cover-image")))
                    p.coverImage = item.path;
            }
            p.manifest.push_back(std::move(item));
        }
    }

    if (const xmlNode* spine = findElement(package, "spine")) {
        const QString tocId = attr(spine, "toc").trimmed();
        // In EPUB 2 the spine names its NCX by manifest id.
        if (!tocId.isEmpty() && p.manifestById.contains(tocId))
            p.ncxPath = p.manifest[size_t(p.manifestById.value(tocId))].path;
        for (const xmlNode* n = spine->children; n; n = n->next) {
            if (!nameIs(n, "itemref"))
                continue;
            SpineItem item;
            // An unknown idref gives -1, and the entry is still added.
            item.manifest = p.manifestById.value(attr(n, "idref").trimmed(), -1);
            // Just an explicit "no" takes a file out of the linear reading order; a missing
            // attribute leaves it in.
            item.linear = attr(n, "linear").trimmed().compare(QLatin1String("no"), Qt::CaseInsensitive) != 0;
            p.spine.push_back(item);
        }
    }
    // When the spine names no usable NCX, the first item with the NCX media type serves.
    if (p.ncxPath.isEmpty()) {
        for (const ManifestItem& item : p.manifest) {
            if (!item.path.isEmpty()
                && item.mediaType.compare(QLatin1String("application/x-dtbncx+xml"), Qt::CaseInsensitive) == 0) {
                p.ncxPath = item.path;
                break;
            }
        }
    }

    if (const xmlNode* guide = findElement(package, "guide")) {
        for (const xmlNode* n = guide->children; n; n = n->next) {
            if (!nameIs(n, "reference"))
                continue;
            const Href href = parseHref(p.opfPath, attr(n, "href"));
            const QString type = attr(n, "type").trimmed();
            TocEntry entry;
            entry.label = attr(n, "title").simplified();
            entry.link = linkOf(href);
            // The first reference of type "cover" that points into the container counts; all
            // references go into the guide list whatever their type.
            if (p.guideCover.isEmpty() && type.compare(QLatin1String("cover"), Qt::CaseInsensitive) == 0
                && !href.external && !href.path.isEmpty())
                p.guideCover = href.path;
            p.guide.push_back(std::move(entry));
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Navigation: NCX and nav document.

void readNavPoints(const xmlNode* parent, int depth, const QString& ncxPath, std::vector<TocEntry>& out)
{
    if (depth > 256)
        return;
    for (const xmlNode* n = parent->children; n; n = n->next) {
        if (!nameIs(n, "navPoint"))
            continue;
        TocEntry entry;
        entry.depth = depth;
        if (const xmlNode* label = firstChild(n, "navLabel")) {
            const xmlNode* text = firstChild(label, "text");
            entry.label = (text ? textOf(text) : textOf(label)).simplified();
        }
        if (const xmlNode* content = firstChild(n, "content")) {
            const QString src = attr(content, "src");
            if (!src.trimmed().isEmpty())
                entry.link = linkOf(parseHref(ncxPath, src));
        }
        // A parent is pushed before its children, so the list is flat in reading order and depth
        // alone carries the nesting: Part I (1), Chapter 1 (2), Part II (1).
        out.push_back(std::move(entry));
        readNavPoints(n, depth + 1, ncxPath, out);
    }
}

std::vector<TocEntry> readNcx(const Container& c)
{
    std::vector<TocEntry> out;
    const QString& path = c.package.ncxPath;
    if (path.isEmpty())
        return out;
    const XmlDoc doc = parseXml(c.read(path, kMaxControlFileSize), false);
    if (!doc)
        return out;
    // Reading starts at navMap, which keeps the NCX's page list out of the contents.
    if (const xmlNode* navMap = findElement(xmlDocGetRootElement(doc.get()), "navMap"))
        readNavPoints(navMap, 1, path, out);
    return out;
}

void readNavList(const xmlNode* ol, int depth, const QString& navPath, std::vector<TocEntry>& out)
{
    if (depth > 256)
        return;
    for (const xmlNode* li = ol->children; li; li = li->next) {
        if (!nameIs(li, "li"))
            continue;
        TocEntry entry;
        entry.depth = depth;
        const xmlNode* labelNode = nullptr;
        // Direct children alone are looked at, so a link inside a nested list is not taken for
        // this entry's label.
        for (const xmlNode* c = li->children; c && !labelNode; c = c->next) {
            if (nameIs(c, "a") || nameIs(c, "span"))
                labelNode = c;
        }
        if (labelNode) {
            entry.label = textOf(labelNode).simplified();
            if (entry.label.isEmpty())
                entry.label = attr(labelNode, "title").simplified();
            // A span is a heading without a target, and its entry keeps a null link.
            if (nameIs(labelNode, "a")) {
                const QString href = attr(labelNode, "href");
                if (!href.trimmed().isEmpty())
                    entry.link = linkOf(parseHref(navPath, href));
            }
        }
        // An li with neither a nor span still yields an entry, with empty label and link, ahead of
        // its nested entries.
        out.push_back(std::move(entry));
        for (const xmlNode* c = li->children; c; c = c->next) {
            if (nameIs(c, "ol") || nameIs(c, "ul"))
                readNavList(c, depth + 1, navPath, out);
        }
    }
}

// The entries of the nav element of the given epub:type ("toc" also takes an
// untyped nav when no nav is typed "toc").
std::vector<TocEntry> readNav(const Container& c, const QString& type)
{
    std::vector<TocEntry> out;
    const QString& path = c.package.navPath;
    if (path.isEmpty())
        return out;
    const XmlDoc doc = parseXml(c.read(path, kMaxControlFileSize), true);
    if (!doc)
        return out;
    const xmlNode* typed = nullptr;
    const xmlNode* untyped = nullptr;
    forEachElement(xmlDocGetRootElement(doc.get()), [&](const xmlNode* n) {
        if (typed)
            return false;
        if (nameIs(n, "nav")) {
            const QString t = epubType(n);
            if (hasToken(t, type))
                typed = n;
            else if (t.trimmed().isEmpty() && !untyped)
                untyped = n;
            // What lies inside a nav is not searched for further navs.
            return false;
        }
        return true;
    });
    // An untyped nav stands in for the contents alone; taking it for "landmarks" would pass a
    // contents list off as the guide.
    const xmlNode* nav = typed ? typed : (type == QLatin1String("toc") ? untyped : nullptr);
    if (!nav)
        return out;
    // An ordered list is what EPUB 3 prescribes; an unordered one is accepted when there is none.
    const xmlNode* list = findElement(nav, "ol");
    if (!list)
        list = findElement(nav, "ul");
    if (list)
        readNavList(list, 1, path, out);
    return out;
}

QString landmarkCover(const Container& c)
{
    const QString& path = c.package.navPath;
    if (path.isEmpty())
        return {};
    const XmlDoc doc = parseXml(c.read(path, kMaxControlFileSize), true);
    if (!doc)
        return {};
    QString cover;
    forEachElement(xmlDocGetRootElement(doc.get()), [&](const xmlNode* n) {
        if (!cover.isEmpty())
            return false;
        // Other navs are skipped whole, but elements outside a nav are still searched, so a link
        // typed "cover" there is found too.
        if (nameIs(n, "nav") && !hasToken(epubType(n), QStringLiteral("landmarks")))
            return false;
        if (nameIs(n, "a") && hasToken(epubType(n), QStringLiteral("cover"))) {
            const Href href = parseHref(path, attr(n, "href"));
            if (!href.external && !href.path.isEmpty())
                cover = href.path;
            return false;
        }
        return true;
    });
    return cover;
}

// Whether the file at path is in the archive but locked away: listed as
// encrypted, or encrypted by the archive itself.
bool isEncrypted(const Container& c, const QString& path)
{
    if (path.isEmpty())
        return false;
    const ZipEntry* entry = c.find(path);
    // A missing file is not encrypted, which is why this is not simply the opposite of readable().
    return entry && ((entry->flags & 0x0001) || c.encrypted.contains(entry->name));
}

// Whether what kept the book from opening is encryption: its package, or a
// spine file, is there but encrypted. Anything else (no archive, no package,
// spine files missing) is damage.
bool refusedForEncryption(const Container& c)
{
    if (isEncrypted(c, c.package.opfPath))
        return true;
    // Works on whatever part of the spine was read before the failure; with no package it is
    // empty, and the answer is damage.
    for (const SpineItem& s : c.package.spine) {
        if (s.manifest >= 0 && isEncrypted(c, c.package.manifest[size_t(s.manifest)].path))
            return true;
    }
    return false;
}

bool hasReadableSpine(const Container& c)
{
    for (const SpineItem& s : c.package.spine) {
        // One readable file is enough to open the book; missing or locked ones beside it do not
        // prevent that.
        if (s.manifest >= 0 && c.readable(c.package.manifest[size_t(s.manifest)].path))
            return true;
    }
    return false;
}

const Container* containerOf(const Epub* epub)
{
    // Lets the query functions below take a null Epub and answer with empty results.
    return epub ? epub->c.get() : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------

EpubHandle epub_open(const QString& path, int debug, OpenRefusal* refusal)
{
    // Reset first, so a value left from an earlier call cannot be read as the outcome of this one.
    if (refusal)
        *refusal = OpenRefusal::None;
    initXmlForContainer();
    auto c = std::make_shared<Container>();
    QString why;
    bool ok = c->file.open(path);
    if (!ok)
        why = QStringLiteral("cannot open the file");
    ok = ok && readCentralDirectory(*c, &why);
    const bool archiveRead = ok;
    // Has to come before readPackage: a package listed as encrypted must fail to read there, and
    // hasReadableSpine needs the list as well.
    if (ok)
        readEncryption(*c);
    ok = ok && readPackage(*c, &why);
    if (ok && !hasReadableSpine(*c)) {
        why = QStringLiteral("no readable spine item");
        ok = false;
    }
    if (!ok) {
        // Without a readable directory there are no entries to judge by, so the file counts as
        // damaged. If the archive reads well but its spine files are all listed in encryption.xml,
        // the answer is Encrypted.
        if (refusal)
            *refusal = archiveRead && refusedForEncryption(*c) ? OpenRefusal::Encrypted : OpenRefusal::Unreadable;
        if (debug > 0)
            qCWarning(lcEpub) << "cannot open" << path << ":" << why;
        return {};
    }
    EpubHandle epub(new Epub);
    // From here on the container is held as const, which is what lets inner files be read from
    // several threads.
    epub->c = std::move(c);
    return epub;
}

void epub_close(EpubHandle& epub)
{
    epub.reset();
}

QStringList epub_get_metadata(const Epub* epub, int kind)
{
    QStringList out;
    const Container* c = containerOf(epub);
    if (!c)
        return out;
    for (const MetaValue& m : c->package.metadata) {
        if (m.kind == kind)
            out << m.value;
    }
    return out;
}

QString epub_get_manifest_href_by_id(const Epub* epub, const QString& id)
{
    const Container* c = containerOf(epub);
    if (!c)
        return {};
    const int index = c->package.manifestById.value(id, -1);
    if (index < 0)
        return {};
    const QString& path = c->package.manifest[size_t(index)].path;
    return path.isEmpty() ? QString() : path;
}

QString epub_get_guidecover_url(const Epub* epub)
{
    const Container* c = containerOf(epub);
    if (!c)
        return {};
    // The order is the EPUB 2 guide, the EPUB 3 landmarks, then the item marked "cover-image". The
    // first two may name a page instead of an image.
    if (!c->package.guideCover.isEmpty())
        return c->package.guideCover;
    // The nav document is read and parsed anew on each call that gets this far.
    const QString landmark = landmarkCover(*c);
    if (!landmark.isEmpty())
        return landmark;
    return c->package.coverImage.isEmpty() ? QString() : c->package.coverImage;
}

QString epub_get_firstpage_url(const Epub* epub)
{
    const Container* c = containerOf(epub);
    if (!c)
        return {};
    QString first;
    for (const SpineItem& s : c->package.spine) {
        if (s.manifest < 0)
            continue;
        const QString& path = c->package.manifest[size_t(s.manifest)].path;
        if (path.isEmpty())
            continue;
        // The first linear file wins even after non-linear ones: with a cover marked "no" followed
        // by ch1, ch1 is returned. The first non-linear path serves when no linear one exists.
        // Whether the file is in the archive is not checked.
        if (s.linear)
            return path;
        if (first.isEmpty())
            first = path;
    }
    return first.isEmpty() ? QString() : first;
}

QByteArray epub_get_data(const Epub* epub, const QString& name)
{
    return epub_get_data(epub, name, kMaxInnerFileSize);
}

QByteArray epub_get_data(const Epub* epub, const QString& name, qint64 cap, bool* tooLarge)
{
    // read() does not set the flag for a missing file, so it is cleared here.
    if (tooLarge)
        *tooLarge = false;
    const Container* c = containerOf(epub);
    if (!c || name.isEmpty())
        return {};
    // A negative cap becomes 0, and one above kMaxInnerFileSize is lowered to it.
    return c->read(name, qBound<qint64>(0, cap, kMaxInnerFileSize), tooLarge);
}

bool epub_get_sizes(const Epub* epub, const QString& name, quint64* size, quint64* compressedSize)
{
    const Container* c = containerOf(epub);
    if (!c || name.isEmpty())
        return false;
    // Answers from the archive's directory without unpacking, and for encrypted entries as well,
    // unlike epub_get_data.
    const ZipEntry* entry = c->find(name);
    if (!entry && name.contains(u'%'))
        entry = c->find(containerPercentDecoded(name));
    if (!entry)
        return false;
    if (size)
        *size = entry->size;
    if (compressedSize)
        *compressedSize = entry->compressedSize;
    return true;
}

EIteratorHandle epub_get_iterator(const Epub* epub, int kind, int)
{
    if (!epub || !epub->c)
        return {};
    EIteratorHandle it(new EIterator);
    it->c = epub->c;
    const std::vector<SpineItem>& spine = epub->c->package.spine;
    // Indices of the matching entries are collected up front; a kind other than the two tested
    // here takes the whole spine. The iterator starts on its first item, so read that before
    // calling epub_it_get_next.
    for (size_t i = 0; i < spine.size(); ++i) {
        if (kind == SpineLinear && !spine[i].linear)
            continue;
        if (kind == SpineNonLinear && spine[i].linear)
            continue;
        it->items.push_back(int(i));
    }
    return it;
}

namespace {
const ManifestItem* currentItem(const EIterator* it)
{
    if (!it || !it->c || it->pos >= it->items.size())
        return nullptr;
    const Package& p = it->c->package;
    const int m = p.spine[size_t(it->items[it->pos])].manifest;
    // Null may mean the end or an entry whose idref is unknown. The pointer stays valid as long as
    // the iterator, which holds the container.
    return m < 0 ? nullptr : &p.manifest[size_t(m)];
}
} // namespace

bool epub_it_get_curr(const EIterator* it)
{
    const ManifestItem* item = currentItem(it);
    // False does not mean the end of the walk: the file may be missing or encrypted while others
    // follow.
    return item && it->c->readable(item->path);
}

QString epub_it_get_curr_url(const EIterator* it)
{
    const ManifestItem* item = currentItem(it);
    return item && !item->path.isEmpty() ? item->path : QString();
}

QString epub_it_get_curr_type(const EIterator* it)
{
    const ManifestItem* item = currentItem(it);
    return item && !item->mediaType.isEmpty() ? item->mediaType : QString();
}

bool epub_it_get_next(EIterator* it)
{
    if (!it || it->pos >= it->items.size())
        return false;
    ++it->pos;
    // Tells whether there is an item after the step. With two items the first call gives true and
    // the second false; further calls leave pos at the end.
    return it->pos < it->items.size();
}

void epub_free_iterator(EIteratorHandle& it)
{
    it.reset();
}

TIteratorHandle epub_get_titerator(const Epub* epub, int kind, int)
{
    const Container* c = containerOf(epub);
    if (!c)
        return {};
    std::vector<TocEntry> entries;
    if (kind == TocNavMap) {
        // EPUB 3 books are asked for their nav first and others for their NCX; the other source
        // serves when the first has no entries, as many books carry both.
        const bool epub3 = c->package.version.startsWith(u'3');
        entries = epub3 ? readNav(*c, QStringLiteral("toc")) : readNcx(*c);
        if (entries.empty())
            entries = epub3 ? readNcx(*c) : readNav(*c, QStringLiteral("toc"));
    } else if (kind == TocGuide) {
        entries = c->package.guide;
        // EPUB 3 replaced the guide with the landmarks nav.
        if (entries.empty())
            entries = readNav(*c, QStringLiteral("landmarks"));
    }
    // No entries gives a null handle rather than an empty iterator; the functions below accept
    // null and treat it as the end.
    if (entries.empty())
        return {};
    TIteratorHandle it(new TIterator);
    it->entries = std::move(entries);
    return it;
}

bool epub_tit_curr_valid(const TIterator* it)
{
    return it && it->pos < it->entries.size();
}

int epub_tit_get_curr_depth(const TIterator* it)
{
    // 0 marks the end, since real entries start at depth 1.
    return epub_tit_curr_valid(it) ? it->entries[it->pos].depth : 0;
}

QString epub_tit_get_curr_label(const TIterator* it)
{
    if (!epub_tit_curr_valid(it))
        return {};
    const QString& label = it->entries[it->pos].label;
    // Empty labels come out as null, the same as past the end; use epub_tit_curr_valid to tell the
    // two apart.
    return label.isEmpty() ? QString() : label;
}

QString epub_tit_get_curr_link(const TIterator* it)
{
    if (!epub_tit_curr_valid(it))
        return {};
    const QString& link = it->entries[it->pos].link;
    // Null for a heading without a target or a refused href; the entry itself still counts and may
    // have children.
    return link.isEmpty() ? QString() : link;
}

bool epub_tit_next(TIterator* it)
{
    if (!epub_tit_curr_valid(it))
        return false;
    ++it->pos;
    // False once the last entry has been passed, so a loop handles the current entry first and
    // then steps.
    return it->pos < it->entries.size();
}

void epub_free_titerator(TIteratorHandle& it)
{
    it.reset();
}

} // namespace wfepub
