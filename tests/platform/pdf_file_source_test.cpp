#include "platform/PdfFileSource.h"

#include <QFile>
#include <QTemporaryDir>

#include <qpdf/FileInputSource.hh>
#include <qpdf/QPDF.hh>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <limits>
#include <stdexcept>

namespace {

using wf::PdfFileSource;

constexpr qint64 kBlock = PdfFileSource::kBlock;

// Lines of every length and every end of line (\n, \r, \r\n, \n\r\n, none
// for a while), long enough to span more blocks than are kept, with ends of
// line just before, on and after block boundaries.
QByteArray mixedLines()
{
    QByteArray bytes;
    const char* const ends[] = {"\n", "\r", "\r\n", "\n\r\n", "\r\r"};
    for (int i = 0; bytes.size() < kBlock * (PdfFileSource::kBlocksKept + 3); ++i)
        bytes += QByteArray(i * 37 % 900, char('a' + i % 26)) + ends[i % 5];
    for (qint64 boundary = kBlock; boundary < bytes.size(); boundary += kBlock) {
        bytes[boundary - 1] = '\r';
        bytes[boundary] = '\n';
        bytes[boundary + 2] = '\n';
    }
    bytes += "last line without an end";
    return bytes;
}

// What a source gives for each step of a fixed walk through the file:
// seeks of every origin, reads of every size (across blocks, past the end),
// ends of line found and skipped, a character read and put back.
std::vector<qint64> walk(InputSource& source, qint64 size)
{
    std::vector<qint64> seen;
    std::vector<char> buffer(size_t(kBlock * 3));
    const qint64 places[] = {0, 1, kBlock - 2, kBlock - 1, kBlock, kBlock + 1, 3 * kBlock + 5, size - 30, size - 1,
                             size, size + 10};
    for (const qint64 place : places) {
        for (const size_t length : {size_t(1), size_t(100), size_t(kBlock + 7), buffer.size()}) {
            source.seek(place, SEEK_SET);
            const size_t got = source.read(buffer.data(), length);
            seen.push_back(qint64(got));
            seen.push_back(source.getLastOffset());
            seen.push_back(source.tell());
            seen.push_back(got ? buffer[0] * 1000 + buffer[got - 1] : 0);
        }
        source.seek(place, SEEK_SET);
        for (int line = 0; line < 4; ++line) {
            seen.push_back(source.findAndSkipNextEOL());
            seen.push_back(source.tell());
        }
        char c = 0;
        seen.push_back(qint64(source.read(&c, 1)));
        source.unreadCh(c);
        seen.push_back(source.tell());
    }
    source.seek(-5, SEEK_END);
    seen.push_back(source.tell());
    source.seek(-3, SEEK_CUR);
    seen.push_back(source.tell());
    source.rewind();
    seen.push_back(source.tell());
    // Every line of the file, one after another, as qpdf reads a table.
    for (qint64 end = 0; end < size; end = source.findAndSkipNextEOL())
        seen.push_back(source.tell());
    seen.push_back(source.tell());
    return seen;
}

// The source reads the file byte for byte as qpdf's own file source does,
// step for step, across its blocks and past the file's end.
TEST(PdfFileSourceTest, ReadsAsQpdfsOwnFileSource)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("lines.pdf"));
    const QByteArray bytes = mixedLines();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();

    FileInputSource theirs(QFile::encodeName(path).constData());
    PdfFileSource ours(path);
    const std::vector<qint64> ourSteps = walk(ours, bytes.size());
    const std::vector<qint64> theirSteps = walk(theirs, bytes.size());
    ASSERT_EQ(ourSteps.size(), theirSteps.size());
    for (size_t i = 0; i < ourSteps.size(); ++i)
        ASSERT_EQ(ourSteps[i], theirSteps[i]) << "step " << i;
    EXPECT_EQ(ours.getName(), theirs.getName());
}

// A file that can't be read, and a seek before its start or beyond the
// range of offsets, are errors qpdf handles as its own.
TEST(PdfFileSourceTest, ErrorsAreExceptions)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_THROW(PdfFileSource(dir.filePath(QStringLiteral("missing.pdf"))), std::runtime_error);
    EXPECT_THROW(PdfFileSource(dir.path()), std::runtime_error);

    const QString path = dir.filePath(QStringLiteral("small.pdf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4\n");
    file.close();
    PdfFileSource source(path);
    EXPECT_THROW(source.seek(-20, SEEK_END), std::runtime_error);
    source.seek(std::numeric_limits<qpdf_offset_t>::max(), SEEK_SET);
    EXPECT_THROW(source.seek(1, SEEK_CUR), std::runtime_error);
    char c = 0;
    EXPECT_EQ(source.read(&c, 1), 0u);
}

// What qpdf makes of a PDF read through a source: its pages' boxes, or the
// error it gave.
std::string pagesOf(const std::function<void(QPDF&)>& process)
{
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        process(pdf);
        std::string boxes;
        for (QPDFObjectHandle page : pdf.getAllPages())
            boxes += page.getKey("/MediaBox").unparse() + ";";
        return boxes;
    } catch (const std::exception&) {
        return "error";
    }
}

// qpdf opens a PDF through the source as through the file itself: whole,
// with its table's offsets wrong (qpdf then looks for the objects itself),
// and cut short before its trailer.
TEST(PdfFileSourceTest, QpdfOpensABookThroughItAsThroughTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto book = [](const QByteArray& afterHeader) {
        QByteArray pdf = "%PDF-1.4\n";
        const qint64 shift = afterHeader.size();
        QList<qint64> offsets;
        auto object = [&](const QByteArray& body) {
            offsets.append(pdf.size());
            pdf += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
        };
        object("<< /Type /Catalog /Pages 2 0 R >>");
        object("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] >>");
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] >>");
        const qint64 xref = pdf.size();
        pdf += "xref\n0 5\n0000000000 65535 f \n";
        for (const qint64 at : offsets)
            pdf += QByteArray::number(at).rightJustified(10, '0') + " 00000 n \n";
        pdf += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref + shift) + "\n%%EOF\n";
        return pdf.insert(9, afterHeader);
    };
    const QByteArray whole = book({});
    const struct {
        const char* name;
        QByteArray bytes;
        const char* pages;  // null: qpdf gives up
    } cases[] = {
        {"whole.pdf", whole, "[ 0 0 200 300 ];[ 0 0 300 200 ];"},
        {"shifted.pdf", book(QByteArray(70000, ' ') + "\n"), "[ 0 0 200 300 ];[ 0 0 300 200 ];"},
        {"cut.pdf", whole.left(whole.indexOf("trailer")), nullptr},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        const std::string ours = pagesOf([&](QPDF& pdf) { pdf.processInputSource(std::make_shared<PdfFileSource>(path)); });
        const std::string theirs = pagesOf([&](QPDF& pdf) { pdf.processFile(QFile::encodeName(path).constData()); });
        EXPECT_EQ(ours, theirs) << c.name;
        EXPECT_EQ(ours, c.pages ? c.pages : "error") << c.name;
    }
}

} // namespace
