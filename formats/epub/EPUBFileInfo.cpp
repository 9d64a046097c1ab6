/*
 * Opens a container as an EPUBFileInfo, finds where the book's cover and first page lie, and turns
 * the bytes of content documents into text. The cover lookup asks the container's query functions
 * and writes its answers into the info object, while coverImageSrcInPage and epubDecodeContent
 * depend on their arguments alone and can be called in any order. Decoding goes from the strongest
 * evidence to the weakest: a byte-order mark, the zero bytes of UTF-16 markup, valid UTF-8, the
 * declared encoding, and at last UTF-8 with replacements.
 */
#include "formats/epub/EPUBFileInfo.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <cstring>

namespace wf {

std::unique_ptr<EPUBFileInfo> EPUBFileInfo::initWithFile(const QString& path, wfepub::OpenRefusal* refusal)
{
    wfepub::EpubHandle handle = wfepub::epub_open(path, 1, refusal);
    if (!handle)
        return nullptr;
    return std::make_unique<EPUBFileInfo>(std::move(handle));
}

void epubLoadCoverInfo(EPUBFileInfo& info)
{
    const wfepub::Epub* epub = info.epubHandle();
    // EPUB 2 names its cover item in <meta name="cover" content="id"/>; the
    // last such entry wins.
    QString coverId;
    const QStringList entries = wfepub::epub_get_metadata(epub, wfepub::MetaEntries);
    for (const QString& entry : entries) {
        // The container joins name and content with ": ", so content "img1" arrives as "cover:
        // img1"; mid(6) leaves " img1" and trimming gives the id.
        if (entry.size() >= 7 && entry.startsWith(QLatin1String("cover:")))
            coverId = entry.mid(6).trimmed();
    }
    // With no such entry, or one with empty content, an item whose id is literally "cover" is
    // tried.
    if (coverId.isEmpty())
        coverId = QStringLiteral("cover");
    info.coverHref = wfepub::epub_get_manifest_href_by_id(epub, coverId);
    // Null means an unknown id or an item whose href was refused; both lead on to the guide.
    if (info.coverHref.isNull())
        info.coverHref = wfepub::epub_get_guidecover_url(epub);
    info.coverPath = wfepub::epub_get_firstpage_url(epub);
}

QString coverImageSrcInPage(const QString& page)
{
    static const QRegularExpression img(QStringLiteral("<img\\s"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression image(QStringLiteral("<(?:svg:)?image\\s"),
                                          QRegularExpression::CaseInsensitiveOption);
    QRegularExpressionMatch m = img.match(page);
    QLatin1String attribute("src=");
    // The whole page is searched for an img first, so an img further down wins over an earlier SVG
    // image.
    if (!m.hasMatch()) {
        m = image.match(page);
        attribute = QLatin1String("href=");  // also "xlink:href="
    }
    if (!m.hasMatch())
        return QString();
    // The attribute must belong to that tag.
    const qsizetype from = m.capturedEnd();
    qsizetype tagEnd = page.indexOf(u'>', from);
    if (tagEnd < 0)
        tagEnd = page.size();
    const qsizetype at = page.indexOf(attribute, from, Qt::CaseInsensitive);
    if (at < 0 || at >= tagEnd)
        return QString();
    const qsizetype quote = at + attribute.size();
    if (quote >= tagEnd || (page.at(quote) != u'"' && page.at(quote) != u'\''))
        return QString();
    // The value must end with the quote character that opened it. In <img src="a.png"> the quotes
    // stand at 9 and 15, so five characters are taken from 10: a.png.
    const qsizetype close = page.indexOf(page.at(quote), quote + 1);
    if (close < 0 || close > tagEnd)
        return QString();
    const QString src = page.mid(quote + 1, close - quote - 1);
    return src.isEmpty() ? QString() : src;
}

namespace {

QString decodeWith(QStringConverter::Encoding encoding, QByteArrayView bytes, bool* exact)
{
    // Stateless makes a sequence cut off at the end of the data count as an error instead of being
    // kept for a next call.
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (exact)
        *exact = !decoder.hasError();
    return text;
}

// The encoding a document names in its XML declaration or a meta charset,
// within its first bytes; empty when it names none.
QByteArray declaredEncoding(const QByteArray& data)
{
    const QByteArray start = data.left(2048);
    static const QRegularExpression xmlDecl(
        QStringLiteral("^\\s*<\\?xml[^>]*?encoding\\s*=\\s*[\"']([A-Za-z0-9._:\\-]+)[\"']"));
    static const QRegularExpression meta(QStringLiteral("<meta[^>]*charset\\s*=\\s*[\"']?([A-Za-z0-9._:\\-]+)"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QString text = QString::fromLatin1(start);
    QRegularExpressionMatch m = xmlDecl.match(text);
    if (!m.hasMatch())
        m = meta.match(text);
    return m.hasMatch() ? m.captured(1).toLatin1() : QByteArray();
}

} // namespace

QString epubDecodeContent(const QByteArray& data, bool* exact, bool* asUtf8)
{
    if (asUtf8)
        *asUtf8 = false;
    // The length is passed along because some marks contain zero bytes, where a string comparison
    // would stop.
    const auto starts = [&](const char* bom, qsizetype n) {
        return data.size() >= n && memcmp(data.constData(), bom, size_t(n)) == 0;
    };
    const QByteArrayView bytes(data);
    if (starts("\xEF\xBB\xBF", 3))
        return decodeWith(QStringConverter::Utf8, bytes.sliced(3), exact);
    // Must come before the UTF-16LE test, whose mark FF FE is also the start of this one.
    if (starts("\xFF\xFE\x00\x00", 4))
        return decodeWith(QStringConverter::Utf32LE, bytes.sliced(4), exact);
    if (starts("\x00\x00\xFE\xFF", 4))
        return decodeWith(QStringConverter::Utf32BE, bytes.sliced(4), exact);
    if (starts("\xFF\xFE", 2))
        return decodeWith(QStringConverter::Utf16LE, bytes.sliced(2), exact);
    if (starts("\xFE\xFF", 2))
        return decodeWith(QStringConverter::Utf16BE, bytes.sliced(2), exact);
    // UTF-16 markup without a mark: "<" followed or preceded by a zero byte.
    if (data.size() >= 4 && data.at(0) == '<' && data.at(1) == '\0' && data.at(3) == '\0')
        return decodeWith(QStringConverter::Utf16LE, bytes, exact);
    if (data.size() >= 4 && data.at(0) == '\0' && data.at(1) == '<' && data.at(2) == '\0')
        return decodeWith(QStringConverter::Utf16BE, bytes, exact);

    bool utf8Exact = false;
    // Valid UTF-8 wins over whatever the document declares; plain ASCII ends here too. The text is
    // kept as the last resort below.
    QString text = decodeWith(QStringConverter::Utf8, bytes, &utf8Exact);
    if (utf8Exact) {
        if (exact)
            *exact = true;
        if (asUtf8)
            *asUtf8 = true;
        return text;
    }
    const QByteArray declared = declaredEncoding(data);
    // A declared UTF-8 has just been tried and would give the same text again.
    if (!declared.isEmpty() && declared.toLower() != "utf-8" && declared.toLower() != "utf8") {
        QStringDecoder decoder(declared.constData(), QStringDecoder::Flag::Stateless);
        // An encoding name that Qt does not know gives an invalid decoder, and the UTF-8 text with
        // replacements is returned.
        if (decoder.isValid()) {
            QString declaredText = decoder.decode(bytes);
            if (exact)
                *exact = !decoder.hasError();
            return declaredText;
        }
    }
    if (exact)
        *exact = false;
    return text;
}

} // namespace wf
