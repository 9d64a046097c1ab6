/*
 * Reads the title, author and other descriptive fields of a book file, or makes a bare record
 * titled after a folder. initWithURL chooses a reader by the file's extension, and the reader
 * copies what the format offers into the fields. The EPUB, MOBI, CHM and FB2 readers also keep the
 * opened document in a member, while the PDF reader keeps none. metadata() comes last and gathers
 * the filled fields into one map.
 */
#include "shelf/QLInfo.h"

#include "formats/BookFormats.h"
#include "formats/chm/CHMQuickLook.h"
#include "platform/PdfPages.h"
#include "shelf/ShelfBookMetadata.h"

#include <QDir>
#include <QFileInfo>

namespace wf {

// Null means the extension belongs to no type in the table. A file that is missing or fails to
// open still gives an object, with its type, extension and URL set but nothing read, so a non-null
// result does not prove the book readable.
std::unique_ptr<QLInfo> QLInfo::initWithURL(const QUrl& fileUrl)
{
    const QString path = fileUrl.toLocalFile();
    const QString ext = QFileInfo(path).suffix().toLower();
    // The kind is the format's, from the one list of formats.
    const std::optional<BookFormat> format = BookFormats::formatForExtension(ext);
    static const QHash<QString, int> types = {
        {QStringLiteral("pdf"), PDF}, {QStringLiteral("epub"), EPUB}, {QStringLiteral("mobi"), MOBI},
        {QStringLiteral("chm"), CHM}, {QStringLiteral("fb2"), FB2},   {QStringLiteral("comic"), Comic},
    };
    const int type = format ? types.value(format->docType, Unknown) : Unknown;
    if (type == Unknown)
        return nullptr;
    std::unique_ptr<QLInfo> info(new QLInfo);
    info->m_docType = type;
    // Any extension that leads to the MOBI type is kept as "mobi"; the others keep their own in
    // lower case, so Book.PDF gives "pdf".
    info->m_ext = type == MOBI ? QStringLiteral("mobi") : ext;
    info->m_fileUrl = fileUrl;
    // A folder is not read either, even if its name ends in a known extension.
    if (QFileInfo(path).isFile()) {
        switch (type) {
        case PDF: info->readPDF(path); break;
        case EPUB: info->readEPUB(path); break;
        case MOBI: info->readMOBI(path); break;
        case CHM: info->readCHM(path); break;
        case FB2: info->readFB2(path); break;
        default: break;  // a comic archive says nothing of itself
        }
    }
    // Done once here for all the readers; metadata() trims the other fields as it copies them.
    info->title = info->title.trimmed();
    return info;
}

std::unique_ptr<QLInfo> QLInfo::initWithDirURL(const QUrl& dirUrl)
{
    std::unique_ptr<QLInfo> info(new QLInfo);
    info->m_fileUrl = dirUrl;
    // cleanPath drops a trailing slash, without which "/books/Novels/" would give an empty name
    // instead of "Novels".
    info->title = QFileInfo(QDir::cleanPath(dirUrl.toLocalFile())).fileName();
    return info;
}

QLInfo::~QLInfo() = default;

// Takes the role and any bracketed remark off a creator: "aut: A. Writer (1900)" becomes " A.
// Writer ". The blanks stay, so callers trim the result.
QString QLInfo::epubAuthorName(const QString& creator)
{
    QString name = creator;
    bool roleTaken = false;
    for (const QLatin1String role : {QLatin1String("author:"), QLatin1String("aut:")}) {
        if (name.startsWith(role, Qt::CaseInsensitive)) {
            name = name.mid(role.size());
            roleTaken = true;
            break;
        }
    }
    if (!roleTaken) {
        // Any other role written as "Role: Name".
        const qsizetype colon = name.indexOf(QLatin1String(": "));
        // "Illustrator: B. Painter" has its colon at 11 and gives "B. Painter". From position 24
        // on, the colon is taken as part of the text and nothing is cut.
        if (colon > 0 && colon < 24)
            name = name.mid(colon + 2);
    }
    const qsizetype paren = name.indexOf(u'(');
    if (paren >= 0)
        name.truncate(paren);
    return name;
}

void QLInfo::readPDF(const QString& path)
{
    const QVariantMap info = PdfPages::documentInformation(path);
    // A key the PDF lacks gives an empty string.
    title = info.value(QStringLiteral("Title")).toString();
    author = info.value(QStringLiteral("Author")).toString();
    // A PDF's subject is the nearest thing it has to a description; the
    // library also files it as the category, as it always has.
    description = info.value(QStringLiteral("Subject")).toString();
    category = description;
}

void QLInfo::readEPUB(const QString& path)
{
    using namespace wfepub;
    m_epub = epub_open(path);
    if (!m_epub)
        return;
    // The first value of a kind, or an empty string when the book has none.
    auto first = [&](int kind) { return epub_get_metadata(m_epub.get(), kind).value(0); };
    title = first(MetaTitle);
    QStringList authors;
    for (const QString& c : epub_get_metadata(m_epub.get(), MetaCreator)) {
        const QString name = epubAuthorName(c).trimmed();
        if (!name.isEmpty())
            authors.append(name);
    }
    // Contributors count only when no creator left a name, and then just the first one marked
    // "Author: ".
    if (authors.isEmpty()) {
        for (const QString& c : epub_get_metadata(m_epub.get(), MetaContributor)) {
            if (c.startsWith(QLatin1String("Author: "), Qt::CaseInsensitive)) {
                authors.append(epubAuthorName(c).trimmed());
                break;
            }
        }
    }
    author = authors.join(QStringLiteral(", "));
    category = first(MetaSubject);
    publisher = first(MetaPublisher);
    publishDate = first(MetaDate);
    description = first(MetaDescription);
    language = first(MetaLanguage);
    for (const QString& id : epub_get_metadata(m_epub.get(), MetaIdentifier)) {
        // The hyphens go for this test only, so "978-1-23" is recognised by its prefix but stored
        // with them.
        const QString digits = QString(id).remove(QLatin1Char('-'));
        if (id.contains(QLatin1String("isbn"), Qt::CaseInsensitive) || digits.startsWith(QLatin1String("978"))
            || digits.startsWith(QLatin1String("979"))) {
            const qsizetype colon = id.indexOf(QLatin1String(": "));
            // "ISBN: 978-1-23" has its colon at 4 and gives "978-1-23"; an identifier without such
            // a label is kept whole.
            isbn = colon > 0 && colon < 24 ? id.mid(colon + 2) : id;
            break;
        }
    }
}

void QLInfo::readMOBI(const QString& path)
{
    m_mobi = mobiOpenHandle(path);
    if (!m_mobi)
        return;
    const QMap<QString, QString> m = mobiMetadata(m_mobi.get());
    title = m.value(QStringLiteral("title"));
    author = m.value(QStringLiteral("author"));
    category = m.value(QStringLiteral("subject"));
    publisher = m.value(QStringLiteral("publisher"));
    // Ten characters hold the day of an ISO date: "2011-03-05T00:00:00" becomes "2011-03-05", and
    // a lone "2011" stays as it is.
    publishDate = m.value(QStringLiteral("publishingdate")).left(10);
    description = m.value(QStringLiteral("description"));
    isbn = m.value(QStringLiteral("isbn"));
}

void QLInfo::readCHM(const QString& path)
{
    m_chm = CHMLibFile::open(path);
    if (!m_chm)
        return;
    CHMSystemInfo info;
    chmReadSystemInfo(*m_chm, info);
    title = info.title;
    // The home page and encoding stay in members and do not go into metadata(), which gets only
    // the title from a CHM.
    m_homeFile = info.homePage;
    m_encoding = info.encoding;
}

void QLInfo::readFB2(const QString& path)
{
    m_fb2 = fb2OpenFile(path);
    if (!m_fb2)
        return;
    const QVariantMap m = fb2ReadMetadata(m_fb2.get());
    title = m.value(QStringLiteral("title")).toString();
    // The genre fills the category, the field that takes the subject in the other formats.
    category = m.value(QStringLiteral("genre")).toString();
    description = m.value(QStringLiteral("description")).toString();
    author = m.value(QStringLiteral("author")).toString();
    publisher = m.value(QStringLiteral("publisher")).toString();
    publishDate = m.value(QStringLiteral("pubdate")).toString();
    language = m.value(QStringLiteral("language")).toString();
    isbn = m.value(QStringLiteral("isbn")).toString();
}

QVariantMap QLInfo::metadata() const
{
    QVariantMap out;
    const auto put = [&out](const QString& key, const QString& value) {
        const QString v = value.trimmed();
        // A blank field gets no key at all, so laying this map over another cannot wipe a value
        // with an empty one.
        if (!v.isEmpty())
            out.insert(key, v);
    };
    put(BookMetaKey::Title, title);
    put(BookMetaKey::Author, author);
    put(BookMetaKey::Category, category);
    put(BookMetaKey::Publisher, publisher);
    put(BookMetaKey::PublishDate, publishDate);
    put(BookMetaKey::Description, description);
    put(BookMetaKey::Language, language);
    put(BookMetaKey::ISBN, isbn);
    return out;
}

} // namespace wf
