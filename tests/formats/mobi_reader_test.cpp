// The MOBI container and book layer over books made by
// tests/fixtures/make_mobi.py: text in both encodings and all three
// compressions, EXTH metadata, images and cover, and damaged books that must
// either open degraded or not open at all, never read outside the file.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>

#include <mobi.h>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

#include "formats/mobi/MobiReader.h"
#include "mobi_fixtures.h"
#include "support/TestSupport.h"

using namespace wf;

namespace {


QString expectedText(const QString& name)
{
    return QString::fromUtf8(wftest::readFile(mobitest::fixture(name)));
}

QSize mobiImageSize(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return reader.size();
}

} // namespace

TEST(MobiReader, ReadsTextInEveryEncodingAndCompression)
{
    struct Case {
        const char* book;
        const char* text;
        const char* encoding;
        uint8_t index;
        uint32_t compression;
    } cases[] = {
        {"plain_utf8.mobi", "plain_utf8.txt", "UTF-8", 0, 1},
        {"plain_cp1252.mobi", "plain_cp1252.txt", "windows-1252", 1, 1},
        {"palmdoc_utf8.mobi", "palmdoc_utf8.txt", "UTF-8", 0, 2},
        {"palmdoc_cp1252.mobi", "palmdoc_cp1252.txt", "windows-1252", 1, 2},
        {"huff.mobi", "huff.txt", "UTF-8", 0, 72},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.book);
        MobiHandlePtr handle = mobiOpenHandle(mobitest::fixture(QString::fromLatin1(c.book)));
        ASSERT_TRUE(handle);
        uint8_t index = 9;
        EXPECT_EQ(mobiTextEncoding(handle.get(), &index), QLatin1String(c.encoding));
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(mobiCompressionType(handle.get()), c.compression);
        const QString text = mobiBookText(handle.get());
        EXPECT_EQ(text, expectedText(QString::fromLatin1(c.text)));
        // The raw bytes stay for mapping byte positions after the string
        // is dropped, until they are freed.
        mobiDropText(handle.get());
        const QByteArray raw = mobiRawText(handle.get());
        EXPECT_EQ(mobiStringFromBytes(MobiBytes(raw), index), text);
        mobiFreeRawText(handle.get());
        EXPECT_TRUE(mobiRawText(handle.get()).isEmpty());
        EXPECT_EQ(mobiBookText(handle.get()), text);
    }
}

TEST(MobiReader, TextCutsAndDamagedTextStillRead)
{
    // Each record contributes at most the text record size.
    MobiHandlePtr cut = mobiOpenHandle(mobitest::fixture(QStringLiteral("record_size_cut.mobi")));
    ASSERT_TRUE(cut);
    EXPECT_EQ(mobiBookText(cut.get()), QByteArray("0123456789").repeated(10));

    // A UTF-8 text cut by the text length inside a character reads without
    // the broken character, not as a blank book.
    MobiHandlePtr utf8 = mobiOpenHandle(mobitest::fixture(QStringLiteral("utf8_cut.mobi")));
    ASSERT_TRUE(utf8);
    EXPECT_EQ(mobiBookText(utf8.get()), QStringLiteral("abc"));

    // Invalid bytes become replacement characters; a cut sequence at the end
    // is dropped, but one in the middle is replaced.
    const char bytes[] = "a\xff" "b\xc3" "c\xe2\x80";
    EXPECT_EQ(mobiStringFromBytes(MobiBytes(reinterpret_cast<const uint8_t*>(bytes), sizeof bytes - 1), 0),
              QStringLiteral("a\uFFFDb\uFFFDc"));
    const char cp[] = "\x80\x81\x93\xe9";
    EXPECT_EQ(mobiStringFromBytes(MobiBytes(reinterpret_cast<const uint8_t*>(cp), 4), 1),
              QStringLiteral("\u20AC\uFFFD\u201C\u00E9"));
    EXPECT_FALSE(mobiStringFromBytes(MobiBytes(), 0).isNull());

    // Encrypted books open and read as stored.
    MobiHandlePtr encrypted = mobiOpenHandle(mobitest::fixture(QStringLiteral("encrypted.mobi")));
    ASSERT_TRUE(encrypted);
    EXPECT_TRUE(encrypted->book.encrypted);
    EXPECT_EQ(mobiBookText(encrypted.get()), expectedText(QStringLiteral("plain_utf8.txt")));
}

// Byte positions of a text map to where they fall in its decoded string, so
// that anchors land on the characters links point at.
TEST(MobiReader, BytePositionsInTheDecodedText)
{
    // "a", "é" (2 bytes), "€" (3), "😀" (4, two UTF-16 units), a stray
    // continuation byte, "z", then "é" cut by the end.
    const QByteArray utf8("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\x80z\xc3");
    EXPECT_EQ(mobiStringFromBytes(MobiBytes(utf8), kMobiUTF8), QStringLiteral("a\u00e9\u20ac\U0001F600\uFFFDz"));
    const std::vector<qint64> positions = {12, 0, 1, 2, 3, 6, 7, 10, 11, 13, 14, -1};
    // The cut character's first byte is where the decoded text ends.
    const std::vector<qint64> expected = {7, 0, 1, -1, 2, 3, -1, 5, 6, -1, -1, -1};
    EXPECT_EQ(mobiCharPositions(MobiBytes(utf8), kMobiUTF8, positions), expected);
    // Without the cut character the end is a position too.
    EXPECT_EQ(mobiCharPositions(MobiBytes(utf8.left(12)), kMobiUTF8, {12, 11}), (std::vector<qint64>{7, 6}));
    // Windows-1252: one character per byte.
    EXPECT_EQ(mobiCharPositions(MobiBytes(QByteArray("ab\xe9")), kMobiWindows1252, {3, 1, 4}),
              (std::vector<qint64>{3, 1, -1}));
}

// Long runs of ASCII between the positions asked for, broken by every kind
// of character and ill-formed sequence, and a text cut inside a character:
// each position asked for alone (the walk then strides over the ASCII and
// stops soon after it) lands where it lands when every position is asked
// for at once (the walk then goes character by character).
TEST(MobiReader, BytePositionsAloneAndAllAtOnceAgree)
{
    const QByteArray pieces[] = {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\x80", "\xe2\x82",
                                 "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xc0\xaf", "\xff"};
    std::mt19937 random(7);
    QByteArray text;
    while (text.size() < 4000) {
        text += QByteArray(qsizetype(random() % 40), 'a' + char(random() % 26));
        text += pieces[random() % std::size(pieces)];
    }
    for (const QByteArray& bytes : {text, text.left(text.size() - 1), text + "\xf0\x9f"}) {
        std::vector<qint64> every(size_t(bytes.size() + 2));
        std::iota(every.begin(), every.end(), 0);
        const std::vector<qint64> together = mobiCharPositions(MobiBytes(bytes), kMobiUTF8, every);
        for (qint64 position : every) {
            const std::vector<qint64> alone = mobiCharPositions(MobiBytes(bytes), kMobiUTF8, {position});
            ASSERT_EQ(alone[0], together[size_t(position)]) << "at " << position;
            // A character's start counts the units before it: those of the
            // bytes before it, ended by any character that starts one.
            if (alone[0] >= 0 && position < bytes.size())
                EXPECT_EQ(mobiStringFromBytes(MobiBytes(bytes.left(position) + "a"), kMobiUTF8).size() - 1, alone[0]);
        }
        EXPECT_GT(std::count(together.begin(), together.end(), -1), 10);
        // A few positions far apart, asked for together.
        const std::vector<qint64> sparse = {bytes.size(), 3, 2500, 1200, -1, 1201};
        const std::vector<qint64> found = mobiCharPositions(MobiBytes(bytes), kMobiUTF8, sparse);
        for (size_t k = 0; k < sparse.size(); ++k)
            EXPECT_EQ(found[k], sparse[k] < 0 ? -1 : together[size_t(sparse[k])]) << sparse[k];
    }

    // Positions far past the end of a text of plain letters, in a buffer of
    // exactly its size: the walk reads nothing beyond the text.
    const QByteArray letters(43, 'q');
    std::vector<uint8_t> exact(letters.begin(), letters.end());
    const std::vector<qint64> beyond =
        mobiCharPositions(MobiBytes(exact.data(), exact.size()), kMobiUTF8, {4000, 5});
    EXPECT_EQ(beyond, (std::vector<qint64>{-1, 5}));
}

TEST(MobiReader, TextGrowsNoFurtherThanTheFileAllows)
{
    // Records of one byte that each decode to 4,000 bytes, without a text
    // length: the text stops at 32 times the file size (at least 1 MB).
    MobiHandlePtr bomb = mobiOpenHandle(mobitest::fixture(QStringLiteral("huff_bomb.mobi")));
    ASSERT_TRUE(bomb);
    ASSERT_LT(bomb->book.database.fileSize * 32, 1u << 20);
    const QString text = mobiBookText(bomb.get());
    EXPECT_EQ(text.size(), 1 << 20);
    EXPECT_EQ(text.count(QLatin1Char('x')), 1 << 20);
}

TEST(MobiReader, CompressionIsTheLowByteOfTheField)
{
    MobiHandlePtr palmdoc = mobiOpenHandle(mobitest::fixture(QStringLiteral("compression_0102.mobi")));
    ASSERT_TRUE(palmdoc);
    EXPECT_EQ(mobiCompressionType(palmdoc.get()), 2u);
    EXPECT_EQ(mobiBookText(palmdoc.get()), QStringLiteral("hello"));

    // HUFF/CDIC books whose tables are missing or whose record 0 is too
    // short for the HUFF fields open with an empty text.
    for (const char* name : {"compression_4448.mobi", "huff_record0_116.mobi"}) {
        SCOPED_TRACE(name);
        MobiHandlePtr huff = mobiOpenHandle(mobitest::fixture(QString::fromLatin1(name)));
        ASSERT_TRUE(huff);
        EXPECT_EQ(mobiCompressionType(huff.get()), 72u);
        EXPECT_EQ(huff->book.decompressor->ok, 0u);
        const QString text = mobiBookText(huff.get());
        EXPECT_FALSE(text.isNull());
        EXPECT_TRUE(text.isEmpty());
    }
}

TEST(MobiReader, MetadataFromNameAndExth)
{
    MobiHandlePtr handle = mobiOpenHandle(mobitest::fixture(QStringLiteral("plain_utf8.mobi")));
    ASSERT_TRUE(handle);
    const QMap<QString, QString> meta = mobiMetadata(handle.get());
    EXPECT_EQ(meta.value("title"), QStringLiteral("Fixture \u00e9"));
    EXPECT_EQ(meta.value("author"), QStringLiteral("Second \u00c5uthor"));  // the later one wins
    EXPECT_EQ(meta.value("publisher"), QStringLiteral("Publisher House"));
    EXPECT_EQ(meta.value("asin"), QStringLiteral("B00TEST"));
    EXPECT_EQ(meta.size(), 4);  // 115-117, 201, 202, 204 and 503 never become keys
    EXPECT_EQ(handle->book.startReading, 77u);
    EXPECT_EQ(handle->book.thumbnailOffset, 2u);
    EXPECT_EQ(mobiCoverIndex(handle.get()), 1);

    MobiHandlePtr cp = mobiOpenHandle(mobitest::fixture(QStringLiteral("plain_cp1252.mobi")));
    ASSERT_TRUE(cp);
    EXPECT_EQ(mobiMetadata(cp.get()).value("title"), QStringLiteral("Caf\u00e9"));
    EXPECT_EQ(mobiMetadata(cp.get()).value("author"), QStringLiteral("Ren\u00e9"));
    EXPECT_EQ(mobiCoverIndex(cp.get()), -1);
    EXPECT_TRUE(mobiCoverImage(cp.get()).isNull());
}

TEST(MobiReader, ImagesAndCover)
{
    MobiHandlePtr handle = mobiOpenHandle(mobitest::fixture(QStringLiteral("plain_utf8.mobi")));
    ASSERT_TRUE(handle);
    EXPECT_EQ(mobiImageSize(mobiImageRecord(handle.get(), 0)), QSize(2, 2));
    EXPECT_EQ(mobiImageSize(mobiImageRecord(handle.get(), 1)), QSize(3, 1));
    EXPECT_EQ(mobiImageSize(mobiImageRecord(handle.get(), 2)), QSize(1, 3));
    EXPECT_EQ(mobiImageSize(mobiCoverImage(handle.get())), QSize(3, 1));
    EXPECT_FALSE(mobiImageRecord(handle.get(), 3).startsWith("\x89PNG"));  // the end-of-file record
    EXPECT_TRUE(mobiImageRecord(handle.get(), 4).isNull());
    EXPECT_TRUE(mobiImageRecord(handle.get(), -1).isNull());
    EXPECT_TRUE(mobiImageRecord(handle.get(), qint64(1) << 40).isNull());

    // Without a first image record the first decodable record after the
    // text is found; the index record before it is passed over.
    MobiHandlePtr search = mobiOpenHandle(mobitest::fixture(QStringLiteral("search_first_image.mobi")));
    ASSERT_TRUE(search);
    EXPECT_EQ(search->book.firstImageRecord, 0u);
    EXPECT_EQ(mobiImageSize(mobiCoverImage(search.get())), QSize(2, 2));
    EXPECT_EQ(search->book.firstImageRecord, 3u);
    EXPECT_EQ(mobiImageSize(mobiImageRecord(search.get(), 2)), QSize(1, 3));

    // A first image record beyond 16 bits is kept whole: it names no record
    // of this file, so there is no image (not record 1, the text).
    MobiHandlePtr wide = mobiOpenHandle(mobitest::fixture(QStringLiteral("first_image_wide.mobi")));
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->book.firstImageRecord, 0x10001u);
    EXPECT_TRUE(mobiImageRecord(wide.get(), 0).isNull());

    // A book without images answers nothing, every time.
    MobiHandlePtr none = mobiOpenHandle(mobitest::fixture(QStringLiteral("no_exth.mobi")));
    ASSERT_TRUE(none);
    EXPECT_TRUE(mobiImageRecord(none.get(), 0).isNull());
    EXPECT_TRUE(mobiImageRecord(none.get(), 0).isNull());
}

TEST(MobiReader, ImagesAndTextFromSeveralThreads)
{
    MobiHandlePtr handle = mobiOpenHandle(mobitest::fixture(QStringLiteral("palmdoc_utf8.mobi")));
    ASSERT_TRUE(handle);
    const QByteArray images[3] = {mobiImageRecord(handle.get(), 0), mobiImageRecord(handle.get(), 1),
                                  mobiImageRecord(handle.get(), 2)};
    MobiHandlePtr fresh = mobiOpenHandle(mobitest::fixture(QStringLiteral("palmdoc_utf8.mobi")));
    ASSERT_TRUE(fresh);
    const QString expected = expectedText(QStringLiteral("palmdoc_utf8.txt"));
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < 50; ++k) {
                if (mobiImageRecord(fresh.get(), (t + k) % 3) != images[(t + k) % 3])
                    ++wrong;
                if (k % 10 == 0 && mobiBookText(fresh.get()) != expected)
                    ++wrong;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(MobiReader, RefusesWhatIsNoReadableBook)
{
    QTemporaryDir dir;
    for (const QString& path :
         {mobitest::fixture("encoding_1200.mobi"), mobitest::fixture("compression_0003.mobi"), mobitest::fixture("record0_31.mobi"),
          mobitest::fixture("record0_13.mobi"), mobitest::fixture("header_cut.mobi"), mobitest::fixture("empty.mobi"),
          mobitest::fixture("list_cut.mobi"), dir.path(), dir.filePath("missing.mobi"), QString()}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(mobiOpenHandle(path));
        EXPECT_FALSE(mobiOpenFile(path));
    }
    // Every call takes a null handle.
    mobiCloseFile(nullptr);
    EXPECT_TRUE(mobiBookText(nullptr).isNull());
    EXPECT_TRUE(mobiImageRecord(nullptr, 0).isNull());
    EXPECT_TRUE(mobiCoverImage(nullptr).isNull());
    EXPECT_EQ(mobiCoverIndex(nullptr), -1);
    EXPECT_EQ(mobiCompressionType(nullptr), 0u);
    EXPECT_TRUE(mobiMetadata(nullptr).isEmpty());
    EXPECT_EQ(mobiFileStream(nullptr), nullptr);
    EXPECT_TRUE(mobiTextEncoding(nullptr).isNull());
}

TEST(MobiReader, DamagedHeadersOpenWithWhatIsSound)
{
    struct Case {
        const char* book;
        const char* title;   // nullptr: no title
        const char* author;  // nullptr: no author
        const char* publisher;
    } cases[] = {
        {"record0_100.mobi", nullptr, nullptr, nullptr},
        {"record0_176.mobi", nullptr, nullptr, nullptr},
        // EXTH whose first record runs past record 0: the walk ends there.
        {"exth_past_end.mobi", "Still titled", nullptr, nullptr},
        // A record length below 8 ends the walk after the records before it.
        {"exth_short_record.mobi", "Short", nullptr, "Pub!"},
        {"exth_start_past_end.mobi", "Far", nullptr, nullptr},
        // A name offset + length that wraps in 32 bits is no name.
        {"title_wraps.mobi", nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.book);
        MobiHandlePtr handle = mobiOpenHandle(mobitest::fixture(QString::fromLatin1(c.book)));
        ASSERT_TRUE(handle);
        const auto meta = mobiMetadata(handle.get());
        EXPECT_EQ(meta.value("title", "-"), c.title ? QString::fromUtf8(c.title) : QStringLiteral("-"));
        EXPECT_EQ(meta.value("author", "-"), c.author ? QString::fromUtf8(c.author) : QStringLiteral("-"));
        EXPECT_EQ(meta.value("publisher", "-"),
                  c.publisher ? QString::fromUtf8(c.publisher) : QStringLiteral("-"));
        EXPECT_EQ(mobiCoverIndex(handle.get()), -1);
        EXPECT_EQ(mobiBookText(handle.get()), QStringLiteral("hello"));
    }
    MobiHandlePtr short0 = mobiOpenHandle(mobitest::fixture(QStringLiteral("record0_100.mobi")));
    ASSERT_TRUE(short0);
    EXPECT_EQ(short0->book.firstImageRecord, 0u);
}

TEST(MobiReader, RecordOffsetsOutsideTheFile)
{
    // Records 2 and 3 start past the end: they read as nothing, the text is
    // what record 1 holds and no image is found.
    MobiHandlePtr past = mobiOpenHandle(mobitest::fixture(QStringLiteral("offsets_past_end.mobi")));
    ASSERT_TRUE(past);
    EXPECT_FALSE(palmReadRecord(past->book.database, 2));
    EXPECT_FALSE(palmReadRecord(past->book.database, 3));
    EXPECT_FALSE(palmReadRecord(past->book.database, 4));
    // Record 1 ends where record 2 claims to start: cut at the end of the file.
    const auto one = palmReadRecord(past->book.database, 1);
    ASSERT_TRUE(one);
    EXPECT_TRUE(one->startsWith("helloworld"));
    EXPECT_EQ(mobiBookText(past.get()), QStringLiteral("helloworld"));
    EXPECT_TRUE(mobiImageRecord(past.get(), 0).isNull());

    // Record 2 starts before record 1: record 1 is unreadable and adds nothing.
    MobiHandlePtr back = mobiOpenHandle(mobitest::fixture(QStringLiteral("offsets_backwards.mobi")));
    ASSERT_TRUE(back);
    EXPECT_FALSE(palmReadRecord(back->book.database, 1));
    const QString text = mobiBookText(back.get());
    EXPECT_EQ(text.size(), 10);
    EXPECT_TRUE(text.endsWith(QStringLiteral("hellowor")));
}

// A long text is read a span of the file at a time: it is what each record
// read by itself gives, also where a record starts back before the span
// read last and the one before it ends before it starts.
TEST(MobiReader, LongTextReadInSpansIsEachRecordInTurn)
{
    MobiHandlePtr handle = mobiOpenHandle(mobitest::fixture(QStringLiteral("long_spans.mobi")));
    ASSERT_TRUE(handle);
    const MobiBook& book = handle->book;
    ASSERT_GT(book.textRecordCount, 600);
    QByteArray expected;
    for (uint32_t k = 1; k <= book.textRecordCount; ++k) {
        if (const auto record = palmReadRecord(book.database, k))
            expected += record->left(book.textRecordSize);
    }
    expected.truncate(qsizetype(book.textLength));
    EXPECT_FALSE(palmReadRecord(book.database, 299));
    const QByteArray text = mobiAssembleText(handle.get(), -1);
    EXPECT_EQ(text.size(), expected.size());
    EXPECT_TRUE(text == expected);
}

// The MOBI library reads the same text out of our fixtures: a check of the
// fixtures and of our decoding at once.
TEST(MobiReader, TextAgreesWithTheMobiLibrary)
{
    for (const char* name : {"plain_utf8.mobi", "palmdoc_utf8.mobi", "palmdoc_cp1252.mobi", "huff.mobi",
                             "linked_huff.mobi", "kf8.mobi", "kf8_huff.mobi"}) {
        SCOPED_TRACE(name);
        MobiHandlePtr handle = mobiOpenHandle(mobitest::fixture(QString::fromLatin1(name)));
        ASSERT_TRUE(handle);
        mobiBookText(handle.get());
        const QByteArray ours = mobiRawText(handle.get());

        MOBIData* m = mobi_init();
        ASSERT_TRUE(m);
        FILE* stream = mobiFileStream(handle.get());
        std::rewind(stream);
        ASSERT_EQ(mobi_load_file(m, stream), MOBI_SUCCESS);
        const size_t size = mobi_get_text_maxsize(m);
        QByteArray theirs(qsizetype(size + 1), '\0');
        size_t length = size;
        ASSERT_EQ(mobi_get_rawml(m, theirs.data(), &length), MOBI_SUCCESS);
        theirs.truncate(qsizetype(length));
        mobi_free(m);
        EXPECT_EQ(ours, theirs);
    }
}
