#pragma once
// Buffers of many megabytes (a book's whole text, its merged page, that page
// as UTF-8) are written once from start to end. Mapping them a 4 KB page at
// a time costs a fault per page, which in a virtual machine can take tens of
// microseconds each: asking the kernel for huge pages over such a buffer
// turns thousands of faults into a few. Advice only: where transparent huge
// pages are off or unavailable nothing changes, and the bytes are the same.
#include <QByteArray>
#include <QString>

#include <cstddef>

namespace wf::LargeBuffers {

// Below this a buffer is left alone: it lies in the allocator's heap among
// others, and faults few pages.
inline constexpr qsizetype kAdviseFrom = qsizetype(8) << 20;

// The size of a huge page: the advice below covers whole blocks of it.
inline constexpr size_t kHugePage = size_t(2) << 20;

// Huge pages over the whole 2 MB blocks of [data, data + bytes).
void adviseHugePages(const void* data, qsizetype bytes);

// Reserves room for capacity bytes (characters) and advises huge pages over
// the room not yet written.
void reserveLarge(QByteArray& buffer, qsizetype capacity);
void reserveLarge(QString& text, qsizetype capacity);

// text.toUtf8(), byte for byte, into a buffer advised as above when large.
QByteArray toUtf8(const QString& text);
// QString::fromUtf8(bytes), unit for unit (a leading byte-order mark left
// out, a bad or cut-short sequence as U+FFFD), into a buffer advised as
// above when large.
QString fromUtf8(QByteArrayView bytes);

// Memory of its own for a file of megabytes read whole (a book's notes):
// mapped apart from the allocator's heap, starting on a huge-page boundary
// and advised as huge pages over all of it, so that even a file of a few
// megabytes is read into a handful of pages rather than hundreds. Memory
// never touched before costs a fault for every 4 KB page: a 3 MB file then
// took 13 ms to read where its copy takes one.
class HugePageMemory {
public:
    // Files smaller than this are read as usual: the heap serves them well.
    static constexpr qint64 kFrom = qint64(kHugePage);

    HugePageMemory() = default;
    HugePageMemory(const HugePageMemory&) = delete;
    HugePageMemory& operator=(const HugePageMemory&) = delete;
    ~HugePageMemory();
    // Room for size bytes, valid as long as this object (a second call
    // gives up the first room); null when the system has no memory for it.
    char* allocate(size_t size);

private:
    void* m_mapping = nullptr;
    size_t m_length = 0;
};

// Tells the C allocator to keep up to 64 MB of freed memory for reuse
// (per arena) and to take blocks below 32 MB from its arenas, and backs the
// heap's first 30 MB by huge pages where the system allows it. By default
// the allocator hands every freed block of a few hundred kilobytes back to
// the kernel: building a book page, which frees and allocates such blocks
// for each of its chapters, then faults the same memory in again chapter
// after chapter. In a virtual machine a page touched for the first time
// costs 15-30 us: a full-screen window's image is 2,000 of them, and the
// start of the program touched 3,000 pages of heap before its first page.
// Process-wide: the program calls it once at start.
inline constexpr size_t kHeapBlocksBelow = size_t(32) << 20;
inline constexpr size_t kHeapKeptFree = size_t(64) << 20;
inline constexpr size_t kHeapRoomInHugePages = size_t(30) << 20;
void keepFreedMemoryForReuse();

// The same room, in the heap of the thread that makes it: a thread of its
// own that makes large images (a PDF page's render worker) takes its memory
// from a heap of its own, not the program's first one, and would otherwise
// fault each page's image in 4 KB at a time (2,000 faults for a letter page
// at 150 dpi, more than rendering its text took). The heap's start, before
// its first whole huge page, is mapped 4 KB at a time whatever the advice
// (the heap's own bookkeeping is there): it is held while the room lives, so
// that the thread's blocks begin on a huge page. Made first thing in the
// thread, after keepFreedMemoryForReuse (before, the room is a mapping of its
// own and nothing changes), and kept while the thread runs.
class ThreadHeapRoom {
public:
    ThreadHeapRoom();
    ~ThreadHeapRoom();
    ThreadHeapRoom(const ThreadHeapRoom&) = delete;
    ThreadHeapRoom& operator=(const ThreadHeapRoom&) = delete;

private:
    void* m_lead = nullptr;
};

} // namespace wf::LargeBuffers
