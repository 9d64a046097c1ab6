#include "platform/LargeBuffers.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace {

using wf::LargeBuffers::toUtf8;

// A page large enough to be encoded in pieces: its text repeated, with the
// mark put where the pieces meet (every 256 Ki units) and at the very end.
QString largePage(const QString& filler, const QString& mark)
{
    constexpr qsizetype kUnits = 3 << 20;
    QString page;
    page.reserve(kUnits + 64);
    while (page.size() < kUnits)
        page += filler;
    for (qsizetype at = (256 * 1024) - 1; at + mark.size() < page.size(); at += 256 * 1024)
        page.replace(at, mark.size(), mark);
    page += mark;
    return page;
}

// The large-page encoding gives the bytes of QString::toUtf8 exactly, also
// where a surrogate pair, a lone surrogate or a many-byte character falls
// on the boundary of its pieces.
TEST(LargeBuffersTest, Utf8OfALargePageIsToUtf8ByteForByte)
{
    const QChar high(char16_t(0xD83D));
    const QChar low(char16_t(0xDE00));
    const struct {
        const char* name;
        QString filler;
        QString mark;
    } cases[] = {
        {"ascii", QStringLiteral("<p>plain words</p>\n"), QStringLiteral("x")},
        {"pair on the boundary", QStringLiteral("<p>caf\u00e9 \u2014 text</p>"), QString(high) + low},
        {"lone high surrogate", QStringLiteral("<p>abc</p>"), QString(high) + QStringLiteral("z")},
        {"lone high at the end", QStringLiteral("<p>abc</p>"), QString(high)},
        {"lone low surrogate", QStringLiteral("<p>abc</p>"), QString(low) + low},
        {"three-byte characters", QStringLiteral("\u65e5\u672c\u8a9e"), QStringLiteral("\u20ac")},
    };
    for (const auto& c : cases) {
        const QString page = largePage(c.filler, c.mark);
        EXPECT_EQ(toUtf8(page), page.toUtf8()) << c.name;
    }
    EXPECT_TRUE(toUtf8(QString()).isNull());
    EXPECT_EQ(toUtf8(QStringLiteral("short \u00e9")), QStringLiteral("short \u00e9").toUtf8());
}

// The large-page decoding gives the text of QString::fromUtf8 exactly: a
// byte-order mark at the start is left out, and a bad byte or a sequence
// cut short (in the middle or at the very end) becomes U+FFFD.
TEST(LargeBuffersTest, TextOfLargeUtf8IsFromUtf8UnitForUnit)
{
    const auto large = [](const QByteArray& head, const QByteArray& tail) {
        QByteArray bytes = head;
        while (bytes.size() < (qsizetype(6) << 20))
            bytes += "<p>caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80 plain words</p>\n";
        return bytes + tail;
    };
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"well formed", large("<html>", "</html>")},
        {"byte-order mark first", large("\xef\xbb\xbf<html>", "</html>")},
        {"bad bytes inside", large("<html>\xff\xc3(\xed\xa0\x80", "</html>")},
        {"cut short at the end", large("<html>", "\xf0\x9f\x98")},
        {"short", QByteArray("short \xc3\xa9\xff")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wf::LargeBuffers::fromUtf8(c.bytes), QString::fromUtf8(c.bytes)) << c.name;
    EXPECT_TRUE(wf::LargeBuffers::fromUtf8(QByteArray()).isEmpty());
}

// Reserving a large buffer keeps what it holds and gives at least the room asked.
TEST(LargeBuffersTest, ReservingKeepsTheContent)
{
    QByteArray bytes("start");
    wf::LargeBuffers::reserveLarge(bytes, qsizetype(16) << 20);
    EXPECT_EQ(bytes, QByteArray("start"));
    EXPECT_GE(bytes.capacity(), qsizetype(16) << 20);
    QString text(QStringLiteral("start"));
    wf::LargeBuffers::reserveLarge(text, qsizetype(8) << 20);
    EXPECT_EQ(text, QStringLiteral("start"));
    EXPECT_GE(text.capacity(), qsizetype(8) << 20);
}

// The memory a large file is read into starts on a huge-page boundary and
// holds every byte asked for; asking again gives fresh room of the new size.
TEST(LargeBuffersTest, HugePageMemoryHoldsTheRoomAsked)
{
    wf::LargeBuffers::HugePageMemory memory;
    for (const size_t size : {size_t(1), size_t(3) << 20, (size_t(4) << 20) + 1}) {
        char* room = memory.allocate(size);
        ASSERT_NE(room, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(room) % wf::LargeBuffers::kHugePage, 0u) << size;
        for (size_t i = 0; i < size; i += 4096)
            room[i] = char(i / 4096);
        room[size - 1] = 'z';
        for (size_t i = 0; i + 1 < size; i += 4096)
            EXPECT_EQ(room[i], char(i / 4096));
        EXPECT_EQ(room[size - 1], 'z');
    }
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WF_TEST_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define WF_TEST_UNDER_ASAN 1
#endif

// The flags of the mapping of this process that holds the address, as the
// kernel lists them ("rd wr mr mw me ac hg" ...); empty when none holds it.
QByteArray mappingFlagsAt(const void* address)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return {};
    const auto at = reinterpret_cast<quintptr>(address);
    bool inside = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const qsizetype dash = line.indexOf('-');
        const qsizetype space = line.indexOf(' ');
        if (dash > 0 && space > dash && !line.startsWith("VmFlags")) {
            bool okFrom = false, okTo = false;
            const quintptr from = line.left(dash).toULongLong(&okFrom, 16);
            const quintptr to = line.mid(dash + 1, space - dash - 1).toULongLong(&okTo, 16);
            if (okFrom && okTo) {
                inside = at >= from && at < to;
                continue;
            }
        }
        if (inside && line.startsWith("VmFlags:"))
            return line.mid(8).trimmed();
    }
    return {};
}

// A block the size of a full-screen window's image is taken from the heap,
// whose room is advised to be backed by huge pages, instead of being mapped
// and faulted in page by page on its own.
TEST(LargeBuffersTest, AWindowSizedImageComesFromTheHeapInHugePages)
{
#if !defined(__GLIBC__) || defined(WF_TEST_UNDER_ASAN)
    GTEST_SKIP() << "only the C library's own allocator grows the heap";
#else
    if (!QFile::exists(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled")))
        GTEST_SKIP() << "this kernel has no huge pages for ordinary memory";
    wf::LargeBuffers::keepFreedMemoryForReuse();
    constexpr size_t kImage = size_t(2560) * 1440 * 4;
    void* image = std::malloc(kImage);
    ASSERT_NE(image, nullptr);
    const QByteArray flags = mappingFlagsAt(static_cast<char*>(image) + kImage / 2);
    std::free(image);
    const QList<QByteArray> words = flags.split(' ');
    EXPECT_TRUE(words.contains("hg")) << flags.constData();
#endif
}

// A thread of its own that makes page images (a PDF render worker) takes
// its memory from a heap of its own: a page's image there, made after a few
// small blocks, is backed by huge pages from its first byte to its last
// while the thread holds its room.
TEST(LargeBuffersTest, APageImageOfAThreadOfItsOwnComesFromItsHeapInHugePages)
{
#if !defined(__GLIBC__) || defined(WF_TEST_UNDER_ASAN)
    GTEST_SKIP() << "only the C library's own allocator gives a thread a heap of its own";
#else
    if (!QFile::exists(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled")))
        GTEST_SKIP() << "this kernel has no huge pages for ordinary memory";
    wf::LargeBuffers::keepFreedMemoryForReuse();
    QList<QByteArray> flags;
    std::thread worker([&flags] {
        const wf::LargeBuffers::ThreadHeapRoom room;
        // A letter page at 150 dpi, four bytes a pixel, after a few small
        // blocks (the document it is rendered from).
        void* small[3] = {std::malloc(100), std::malloc(5000), std::malloc(70000)};
        constexpr size_t kPage = size_t(1275) * 1650 * 4;
        auto* page = static_cast<char*>(std::malloc(kPage));
        // From its first byte to its last.
        if (page)
            flags = {mappingFlagsAt(page), mappingFlagsAt(page + kPage - 1)};
        std::free(page);
        for (void* block : small)
            std::free(block);
    });
    worker.join();
    ASSERT_EQ(flags.size(), 2);
    for (const QByteArray& those : flags)
        EXPECT_TRUE(those.split(' ').contains("hg")) << those.constData();
#endif
}

} // namespace
