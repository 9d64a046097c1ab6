#include "platform/LargeBuffers.h"

#include <QStringDecoder>
#include <QStringView>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include <sys/mman.h>
#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace wf::LargeBuffers {

namespace {

uintptr_t hugePageDown(uintptr_t address)
{
    return address & ~uintptr_t(kHugePage - 1);
}

uintptr_t hugePageUp(uintptr_t address)
{
    return hugePageDown(address + kHugePage - 1);
}

// The advice over the whole huge pages of [from, to).
void adviseWholeHugePages(uintptr_t from, uintptr_t to)
{
#ifdef MADV_HUGEPAGE
    from = hugePageUp(from);
    to = hugePageDown(to);
    if (to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)from;
    (void)to;
#endif
}

} // namespace

void adviseHugePages(const void* data, qsizetype bytes)
{
    if (!data || bytes < kAdviseFrom)
        return;
    const auto from = reinterpret_cast<uintptr_t>(data);
    adviseWholeHugePages(from, from + uintptr_t(bytes));
}

HugePageMemory::~HugePageMemory()
{
    if (m_mapping)
        ::munmap(m_mapping, m_length);
}

char* HugePageMemory::allocate(size_t size)
{
    if (m_mapping)
        ::munmap(m_mapping, m_length);
    m_mapping = nullptr;
    // One huge page more than the room, so that the room can start on a boundary within it.
    const size_t rounded = hugePageUp(std::max<size_t>(size, 1));
    if (rounded < size || rounded > std::numeric_limits<size_t>::max() - kHugePage)
        return nullptr;
    const size_t length = rounded + kHugePage;
    void* mapping = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        return nullptr;
    m_mapping = mapping;
    m_length = length;
    const uintptr_t start = hugePageUp(reinterpret_cast<uintptr_t>(mapping));
    adviseWholeHugePages(start, start + rounded);
    return reinterpret_cast<char*>(start);
}

void reserveLarge(QByteArray& buffer, qsizetype capacity)
{
    buffer.reserve(capacity);
    adviseHugePages(buffer.constData() + buffer.size(), buffer.capacity() - buffer.size());
}

void reserveLarge(QString& text, qsizetype capacity)
{
    text.reserve(capacity);
    adviseHugePages(text.constData() + text.size(), (text.capacity() - text.size()) * qsizetype(sizeof(QChar)));
}

QByteArray toUtf8(const QString& text)
{
    // Each character is encoded on its own (a lone surrogate as "?"), so the
    // text is encoded in pieces that never part a surrogate pair, each into
    // a small buffer and then onto the large one.
    constexpr qsizetype kPiece = 256 * 1024;
    if (text.size() * 3 < kAdviseFrom)
        return text.toUtf8();
    QByteArray out;
    // Every UTF-16 unit takes at most three bytes.
    reserveLarge(out, text.size() * 3);
    const QStringView all(text);
    for (qsizetype at = 0; at < all.size();) {
        qsizetype end = std::min(all.size(), at + kPiece);
        if (end < all.size() && all.at(end - 1).isHighSurrogate())
            --end;
        out += all.sliced(at, end - at).toUtf8();
        at = end;
    }
    return out;
}

QString fromUtf8(QByteArrayView bytes)
{
    // Every byte gives at most one UTF-16 unit.
    if (bytes.size() * qsizetype(sizeof(QChar)) < kAdviseFrom)
        return QString::fromUtf8(bytes);
    QString text;
    reserveLarge(text, bytes.size());
    text.resize(bytes.size());
    // As QString::fromUtf8 decodes: no state kept past the end, a leading
    // byte-order mark left out.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QChar* end = decoder.appendToBuffer(text.data(), bytes);
    text.truncate(end - text.constData());
    return text;
}

void keepFreedMemoryForReuse()
{
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, int(kHeapBlocksBelow));
    mallopt(M_TRIM_THRESHOLD, int(kHeapKeptFree));
    // The heap's first room is taken and given back at once, with the advice
    // to back it by huge pages: the window's images (a few megabytes each)
    // and the start's many small blocks then fault in 2 MB at a time. An
    // allocator that doesn't grow the heap by sbrk (a sanitizer's) is left
    // as it is.
    auto* before = static_cast<char*>(::sbrk(0));
    void* room = std::malloc(kHeapRoomInHugePages);
    auto* after = static_cast<char*>(::sbrk(0));
    if (room && before != reinterpret_cast<char*>(-1) && after > before)
        adviseWholeHugePages(reinterpret_cast<uintptr_t>(before), reinterpret_cast<uintptr_t>(after));
    std::free(room);
#endif
}

ThreadHeapRoom::ThreadHeapRoom()
{
#ifdef __GLIBC__
    void* room = std::malloc(kHeapRoomInHugePages);
    if (!room)
        return;
    const auto from = reinterpret_cast<uintptr_t>(room);
    adviseWholeHugePages(from, from + kHeapRoomInHugePages);
    std::free(room);
    // A block asked for this size takes the room's place again, and ends
    // where the first whole huge page begins: the allocator's blocks are
    // their size and a word, rounded to 16 bytes.
    const uintptr_t lead = hugePageUp(from) - from;
    if (lead < 64 * 1024 || lead % 16 != 0)
        return;
    m_lead = std::malloc(lead - sizeof(size_t));
    if (m_lead != room) {
        std::free(m_lead);
        m_lead = nullptr;
    }
#endif
}

ThreadHeapRoom::~ThreadHeapRoom()
{
    std::free(m_lead);
}

} // namespace wf::LargeBuffers
