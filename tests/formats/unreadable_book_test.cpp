// What is said of a book file its reader can't read: per format, the file
// that is empty, the one of another kind, the one cut short and the one
// damaged inside each get their own words; a readable-looking one gets the
// general "damaged" rather than a wrong guess.
#include "formats/UnreadableBook.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

QByteArray le64(quint64 v)
{
    QByteArray b(8, '\0');
    qToLittleEndian(v, b.data());
    return b;
}
QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    qToBigEndian(v, b.data());
    return b;
}
QByteArray be16(quint16 v)
{
    QByteArray b(2, '\0');
    qToBigEndian(v, b.data());
    return b;
}

// A CHM header (version 3) naming its directory and content at offsets.
QByteArray chmHeader(quint64 directory, quint64 directoryLength, quint64 content)
{
    QByteArray h = "ITSF" + QByteArray(4, '\3') + QByteArray(0x40, '\0');
    h += le64(directory) + le64(directoryLength) + le64(content);
    return h;
}

// A PalmDB file of the type, with records at the offsets; the first record
// holds a PalmDOC header whose encryption is the one given.
QByteArray palmFile(const QByteArray& type, const QList<quint32>& offsets, quint16 encryption, int size)
{
    QByteArray b = QByteArray("book").leftJustified(32, '\0') + QByteArray(28, '\0') + type;
    b += QByteArray(8, '\0') + be16(quint16(offsets.size()));
    for (int i = 0; i < offsets.size(); ++i)
        b += be32(offsets.at(i)) + be32(quint32(i));
    b += QByteArray(2, '\0');
    if (!offsets.isEmpty() && offsets.first() >= quint32(b.size())) {
        b = b.leftJustified(int(offsets.first()), '\0');
        b += be16(2) + QByteArray(10, '\0') + be16(encryption) + QByteArray(2, '\0');
    }
    return b.leftJustified(size, '\0', true);
}

} // namespace

TEST(UnreadableBook, EachKindOfDamageIsSaidInTheReadersWords)
{
    const QByteArray wholePdfEnd = "\ntrailer\n<< /Root 1 0 R >>\nstartxref\n9\n%%EOF\n";
    struct Case {
        const char* name;
        const char* type;
        QByteArray content;
        const char* says;
    };
    const Case cases[] = {
        {"empty.pdf", "PDF", "", "is empty"},
        {"page.pdf", "com.adobe.pdf", "<html><body>a web page</body></html>", "no PDF book"},
        {"cut.pdf", "PDF", "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Ty", "cut short"},
        {"inside.pdf", "PDF", "%PDF-1.4\n" + QByteArray(300, 'x') + wholePdfEnd, "is damaged"},

        {"empty.chm", "CHM", "", "is empty"},
        {"zip.chm", "CHM", "PK\x03\x04 an archive", "no CHM book"},
        {"cut.chm", "CHM", chmHeader(0x60, 4096, 0x2000), "cut short"},
        {"header.chm", "CHM", QByteArray("ITSF\3\0\0\0"), "cut short"},
        {"inside.chm", "CHM", chmHeader(0x60, 0x20, 0x80) + QByteArray(0x40, '\x5a'), "is damaged"},

        {"empty.mobi", "MOBI", "", "is empty"},
        {"text.mobi", "MOBI", QByteArray(200, 'a'), "no MOBI book"},
        {"cut.mobi", "MOBI", palmFile("BOOKMOBI", {120, 4000, 9000}, 0, 4100), "cut short"},
        {"list.mobi", "MOBI", palmFile("BOOKMOBI", {120, 300}, 0, 90), "cut short"},
        {"order.mobi", "MOBI", palmFile("BOOKMOBI", {120, 400, 200}, 0, 600), "is damaged"},
        {"locked.azw", "MOBI", palmFile("BOOKMOBI", {120, 300}, 2, 400), "DRM"},
        {"palm.prc", "MOBI", palmFile("TEXtREAd", {120, 300}, 0, 400), "is damaged"},

        {"empty.fb2", "FB2", "", "is empty"},
        {"page.fb2", "public.fb2", "<html><body><p>a web page</p></body></html>", "no FB2 book"},
        {"cut.fb2", "FB2", "<?xml version=\"1.0\"?>\n<FictionBook><body><section><p>Once upon", "cut short"},
        {"broken.fb2", "FB2", "<?xml version=\"1.0\"?>\n<FictionBook>\n<body><p>a < b</p></body>\n</FictionBook>",
         "line 3"},

        {"empty.epub", "EPUB", "", "is empty"},
        {"text.epub", "org.idpf.epub-container", "mimetype application/epub+zip", "no EPUB book"},
        {"cut.epub", "EPUB", "PK\x03\x04" + QByteArray(100, '\x11'), "cut short"},

        {"empty.cbz", "COMIC", "", "is empty"},
        {"text.cbz", "COMIC", "hello text", "no comic book"},
        {"cut.cbz", "CBZ", "PK\x03\x04" + QByteArray(100, '\x11'), "cut short"},
        {"bad.cbr", "COMIC", "Rar!\x1a\x07" + QByteArray(40, '\x11'), "damaged"},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        ASSERT_TRUE(wftest::writeFile(path, c.content));
        const QString detail = wf::unreadableBookDetail(path, QString::fromLatin1(c.type));
        EXPECT_TRUE(detail.contains(QLatin1String(c.says))) << detail.toStdString();
    }
    // A file that can't be opened, or of a kind with nothing to say: no words.
    EXPECT_TRUE(wf::unreadableBookDetail(dir.filePath("missing.pdf"), "PDF").isEmpty());
    ASSERT_TRUE(wftest::writeFile(dir.filePath("a.wftest"), "x"));
    EXPECT_TRUE(wf::unreadableBookDetail(dir.filePath("a.wftest"), "WFTEST").isEmpty());
}
