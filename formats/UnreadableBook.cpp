#include "formats/UnreadableBook.h"

#include "formats/BookFormats.h"
#include "formats/comic/CBZFileInfo.h"
#include "formats/comic/ComicArchive.h"

#include <QCoreApplication>
#include <QFile>
#include <QtEndian>

#include <algorithm>

#include <libxml/parser.h>

namespace wf {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("UnreadableBook", text);
}

QString emptyFile() { return tr("The file is empty."); }
QString cutShort() { return tr("The file is cut short: it ends before the book does, as when a download or a copy "
                               "was interrupted."); }
QString damaged() { return tr("The file is damaged: its content is not laid out as a book of its kind is."); }
QString notOfKind(const QString& kind)
{
    return QCoreApplication::translate("UnreadableBook", "The file is no %1 book: its content is of another "
                                                         "kind, whatever its name says.")
        .arg(kind);
}

// The file's first bytes, its last bytes and its size.
struct Sample {
    QByteArray head;
    QByteArray tail;
    qint64 size = -1;  // -1: the file could not be read
};

Sample sample(const QString& path, qint64 headBytes, qint64 tailBytes)
{
    Sample s;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return s;
    s.size = f.size();
    s.head = f.read(headBytes);
    if (s.size > headBytes && f.seek(std::max<qint64>(0, s.size - tailBytes)))
        s.tail = f.read(tailBytes);
    else
        s.tail = s.head.right(tailBytes);
    return s;
}

quint64 le64(const QByteArray& b, qsizetype at) { return qFromLittleEndian<quint64>(b.constData() + at); }
quint32 be32(const QByteArray& b, qsizetype at) { return qFromBigEndian<quint32>(b.constData() + at); }
quint16 be16(const QByteArray& b, qsizetype at) { return qFromBigEndian<quint16>(b.constData() + at); }

QString pdfDetail(const QString& path)
{
    const Sample s = sample(path, 1024, 2048);
    if (s.size < 0)
        return QString();
    if (s.size == 0)
        return emptyFile();
    if (!s.head.contains("%PDF-"))
        return notOfKind(QStringLiteral("PDF"));
    if (!s.tail.contains("%%EOF"))
        return cutShort();
    return damaged();
}

QString chmDetail(const QString& path)
{
    const Sample s = sample(path, 0x60, 0);
    if (s.size < 0)
        return QString();
    if (s.size == 0)
        return emptyFile();
    if (!s.head.startsWith("ITSF"))
        return notOfKind(QStringLiteral("CHM"));
    if (s.head.size() < 0x58)
        return cutShort();
    // The header names where the directory lies and, from version 3 on,
    // where the content begins: a file that stops before them is cut.
    const quint64 directoryEnd = le64(s.head, 0x48) + le64(s.head, 0x50);
    const quint64 contentStart = s.head.size() >= 0x60 ? le64(s.head, 0x58) : 0;
    if (directoryEnd > quint64(s.size) || contentStart > quint64(s.size))
        return cutShort();
    return damaged();
}

QString mobiDetail(const QString& path)
{
    // The PalmDB header (78 bytes), its record list and the first record.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const qint64 size = f.size();
    if (size == 0)
        return emptyFile();
    const QByteArray header = f.read(78);
    if (header.size() < 68)
        return header.size() < 60 ? notOfKind(QStringLiteral("MOBI")) : cutShort();
    const QByteArray type = header.mid(60, 8);
    if (type != "BOOKMOBI" && type != "TEXtREAd")
        return notOfKind(QStringLiteral("MOBI"));
    if (header.size() < 78)
        return cutShort();
    const int records = be16(header, 76);
    if (records == 0)
        return damaged();
    const QByteArray list = f.read(qint64(records) * 8);
    if (list.size() < records * 8)
        return cutShort();
    quint32 previous = 0;
    for (int i = 0; i < records; ++i) {
        const quint32 offset = be32(list, i * 8);
        if (offset >= quint64(size))
            return cutShort();
        if (offset < previous)
            return damaged();
        previous = offset;
    }
    // The first record: the text's compression and encryption.
    const quint32 first = be32(list, 0);
    if (!f.seek(first))
        return damaged();
    const QByteArray record0 = f.read(16);
    if (record0.size() < 16)
        return cutShort();
    if (be16(record0, 12) != 0)
        return tr("The book is locked by its seller (DRM), and Wrenfield can't unlock it.");
    return damaged();
}

QString fb2Detail(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    if (f.size() == 0)
        return emptyFile();
    // FB2 books are small; a file too large to read is said so by its reader.
    if (f.size() > (qint64(256) << 20))
        return QString();
    const QByteArray bytes = f.readAll();
    if (!bytes.contains("<FictionBook") && !bytes.contains(":FictionBook"))
        return notOfKind(QStringLiteral("FB2"));
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt)
        return QString();
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, bytes.constData(), int(bytes.size()), nullptr, nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
    const bool wellFormed = doc && ctxt->wellFormed;
    const int line = ctxt->lastError.line;
    if (doc)
        xmlFreeDoc(doc);
    xmlFreeParserCtxt(ctxt);
    if (wellFormed)
        return damaged();
    // The text stops inside the book: an element left open at the end.
    const QByteArray trimmed = bytes.trimmed();
    if (!trimmed.endsWith("FictionBook>"))
        return cutShort();
    return QCoreApplication::translate("UnreadableBook", "The file is damaged: its text breaks the rules of XML at "
                                                         "line %L1.")
        .arg(line);
}

QString epubDetail(const QString& path)
{
    // A ZIP archive: its first entry at the start, its directory at the end.
    const Sample s = sample(path, 4, 65536 + 22);
    if (s.size < 0)
        return QString();
    if (s.size == 0)
        return emptyFile();
    if (!s.head.startsWith("PK\x03\x04"))
        return notOfKind(QStringLiteral("EPUB"));
    if (!s.tail.contains("PK\x05\x06"))
        return cutShort();
    return QString();  // the reader's own reason says the rest
}

QString comicDetail(const QString& path)
{
    // The archive kinds a comic comes in, by their signatures (a tar by
    // its "ustar" mark, compressed ones by their compressor's).
    const Sample s = sample(path, 512, 65536 + 22);
    if (s.size < 0)
        return QString();
    if (s.size == 0)
        return emptyFile();
    const QByteArray& h = s.head;
    const bool zip = h.startsWith("PK\x03\x04") || h.startsWith("PK\x05\x06");
    const bool archive = zip || h.startsWith("Rar!\x1a\x07") || h.startsWith("7z\xbc\xaf\x27\x1c")
                         || h.startsWith("\x1f\x8b") || h.startsWith("BZh") || h.startsWith("\xfd" "7zXZ")
                         || h.mid(257, 5) == "ustar";
    if (!archive)
        return notOfKind(tr("comic"));
    if (zip && !s.tail.contains("PK\x05\x06"))
        return cutShort();
    const std::unique_ptr<ComicArchive> opened = ComicArchive::open(path);
    if (!opened)
        return damaged();
    for (const ComicArchive::Entry& e : opened->entries()) {
        if (CBZFileInfo::isPageName(e.name))
            return damaged();
    }
    return tr("The archive holds no pictures to show as pages.");
}

} // namespace

QString cutShortBookFileDetail()
{
    return cutShort();
}

QString unreadableBookDetail(const QString& path, const QString& typeName)
{
    const std::optional<BookFormat> format = BookFormats::formatForType(typeName);
    const QString type = format ? format->typeName : typeName;
    if (type == QLatin1String("PDF") || typeName == QLatin1String("com.adobe.pdf"))
        return pdfDetail(path);
    if (type == QLatin1String("CHM"))
        return chmDetail(path);
    if (type == QLatin1String("MOBI"))
        return mobiDetail(path);
    if (type == QLatin1String("FB2"))
        return fb2Detail(path);
    if (type == QLatin1String("EPUB"))
        return epubDetail(path);
    if (type == QLatin1String("COMIC"))
        return comicDetail(path);
    return QString();
}

} // namespace wf
