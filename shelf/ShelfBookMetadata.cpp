#include "shelf/ShelfBookMetadata.h"

#include "platform/PdfPages.h"

#include "formats/BookFormats.h"
#include "formats/chm/CHMObjects.h"
#include "formats/chm/CHMQuickLook.h"
#include "formats/epub/EpubContainer.h"
#include "formats/fb2/FB2Reader.h"
#include "formats/mobi/MobiReader.h"

#include <QFileInfo>

namespace wf {

namespace {

void put(QVariantMap& out, const QString& key, const QString& value)
{
    const QString v = value.trimmed();
    if (!v.isEmpty())
        out.insert(key, v);
}

// An EPUB creator reads "Role: Name" when it has a role.
QString withoutRole(const QString& creator)
{
    const qsizetype colon = creator.indexOf(QLatin1String(": "));
    return colon > 0 && colon < 24 ? creator.mid(colon + 2) : creator;
}

QVariantMap epubMetadata(const QString& path)
{
    using namespace wfepub;
    QVariantMap out;
    EpubHandle epub = epub_open(path);
    if (!epub)
        return out;
    auto first = [&](int kind) { return epub_get_metadata(epub.get(), kind).value(0); };
    put(out, BookMetaKey::Title, first(MetaTitle));
    QStringList authors;
    for (const QString& c : epub_get_metadata(epub.get(), MetaCreator))
        authors.append(withoutRole(c));
    put(out, BookMetaKey::Author, authors.join(QStringLiteral(", ")));
    put(out, BookMetaKey::Category, first(MetaSubject));
    put(out, BookMetaKey::Publisher, first(MetaPublisher));
    put(out, BookMetaKey::PublishDate, first(MetaDate));
    put(out, BookMetaKey::Description, first(MetaDescription));
    put(out, BookMetaKey::Language, first(MetaLanguage));
    for (const QString& id : epub_get_metadata(epub.get(), MetaIdentifier)) {
        const QString digits = QString(id).remove(QLatin1Char('-'));
        if (id.contains(QLatin1String("isbn"), Qt::CaseInsensitive) || digits.startsWith(QLatin1String("978")) ||
            digits.startsWith(QLatin1String("979"))) {
            put(out, BookMetaKey::ISBN, withoutRole(id));
            break;
        }
    }
    return out;
}

QVariantMap mobiBookMetadata(const QString& path)
{
    QVariantMap out;
    MobiHandlePtr handle = mobiOpenHandle(path);
    if (!handle)
        return out;
    const QMap<QString, QString> m = mobiMetadata(handle.get());
    put(out, BookMetaKey::Title, m.value(QStringLiteral("title")));
    put(out, BookMetaKey::Author, m.value(QStringLiteral("author")));
    put(out, BookMetaKey::Category, m.value(QStringLiteral("subject")));
    put(out, BookMetaKey::Publisher, m.value(QStringLiteral("publisher")));
    put(out, BookMetaKey::PublishDate, m.value(QStringLiteral("publishingdate")));
    put(out, BookMetaKey::Description, m.value(QStringLiteral("description")));
    put(out, BookMetaKey::ISBN, m.value(QStringLiteral("isbn")));
    return out;
}

QVariantMap fb2BookMetadata(const QString& path)
{
    QVariantMap out;
    FB2HandlePtr handle = fb2OpenFile(path);
    if (!handle)
        return out;
    const QVariantMap m = fb2ReadMetadata(handle.get());
    put(out, BookMetaKey::Title, m.value(QStringLiteral("title")).toString());
    put(out, BookMetaKey::Author, m.value(QStringLiteral("author")).toString());
    put(out, BookMetaKey::Category, m.value(QStringLiteral("genre")).toString());
    put(out, BookMetaKey::Publisher, m.value(QStringLiteral("publisher")).toString());
    put(out, BookMetaKey::PublishDate, m.value(QStringLiteral("pubdate")).toString());
    put(out, BookMetaKey::Description, m.value(QStringLiteral("description")).toString());
    put(out, BookMetaKey::Language, m.value(QStringLiteral("language")).toString());
    put(out, BookMetaKey::ISBN, m.value(QStringLiteral("isbn")).toString());
    return out;
}

QVariantMap chmBookMetadata(const QString& path)
{
    QVariantMap out;
    std::unique_ptr<CHMLibFile> file = CHMLibFile::open(path);
    if (!file)
        return out;
    CHMSystemInfo info;
    chmReadSystemInfo(*file, info);
    put(out, BookMetaKey::Title, info.title);
    return out;
}

QVariantMap pdfBookMetadata(const QString& path)
{
    QVariantMap out;
    const QVariantMap info = PdfPages::documentInformation(path);
    put(out, BookMetaKey::Title, info.value(QStringLiteral("Title")).toString());
    put(out, BookMetaKey::Author, info.value(QStringLiteral("Author")).toString());
    put(out, BookMetaKey::Category, info.value(QStringLiteral("Subject")).toString());
    return out;
}

} // namespace

QVariantMap readBookFileMetadata(const QString& path)
{
    const std::optional<BookFormat> format = BookFormats::formatForExtension(QFileInfo(path).suffix());
    if (!format || !QFileInfo(path).isFile())
        return {};
    const QString type = format->docType;
    if (type == QLatin1String("epub"))
        return epubMetadata(path);
    if (type == QLatin1String("mobi"))
        return mobiBookMetadata(path);
    if (type == QLatin1String("fb2"))
        return fb2BookMetadata(path);
    if (type == QLatin1String("chm"))
        return chmBookMetadata(path);
    if (type == QLatin1String("pdf"))
        return pdfBookMetadata(path);
    return {};
}

} // namespace wf
