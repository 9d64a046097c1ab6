/*
 * Gives qpdf random access to a file through a small cache of aligned blocks. read() and
 * findAndSkipNextEOL() fetch their bytes through blockAt() at the shared position m_at, which
 * seek() and unreadCh() move without touching the file. A block pointer holds only until the next
 * blockAt() call, which may refill that slot.
 */
#include "platform/PdfFileSource.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace wf {

PdfFileSource::PdfFileSource(const QString& path) : m_file(path), m_name(QFile::encodeName(path).toStdString())
{
    if (!QFileInfo(path).isFile() || !m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw std::runtime_error(m_name + ": can't be opened");
    // Fixed here: SEEK_END and the block lengths go by this size even if the file grows later.
    m_size = std::max<qint64>(0, m_file.size());
}

const PdfFileSource::Block* PdfFileSource::blockAt(qint64 offset)
{
    if (offset < 0 || offset >= m_size)
        return nullptr;
    // Rounds down to a block boundary: offset 70000 gives 65536.
    const qint64 start = offset - offset % kBlock;
    // Slots never filled have used 0 and real uses count from 1, so empty slots go before any kept
    // block is dropped.
    Block* oldest = &m_blocks[0];
    for (Block& block : m_blocks) {
        if (block.start == start) {
            block.used = ++m_uses;
            return offset < start + qint64(block.bytes.size()) ? &block : nullptr;
        }
        if (block.used < oldest->used)
            oldest = &block;
    }
    // Matches no real start, so if the seek or read below throws, the half-filled slot can't be
    // taken for its former block.
    oldest->start = -1;
    oldest->bytes.resize(size_t(std::min(kBlock, m_size - start)));
    if (!m_file.seek(start))
        throw std::runtime_error(m_name + ": can't be read");
    qint64 got = 0;
    while (got < qint64(oldest->bytes.size())) {
        const qint64 n = m_file.read(oldest->bytes.data() + got, qint64(oldest->bytes.size()) - got);
        if (n < 0)
            throw std::runtime_error(m_name + ": can't be read");
        if (n == 0)
            break;  // the file is shorter than it was
        got += n;
    }
    oldest->bytes.resize(size_t(got));
    oldest->start = start;
    oldest->used = ++m_uses;
    return offset < start + got ? oldest : nullptr;
}

size_t PdfFileSource::read(char* buffer, size_t length)
{
    // qpdf asks for the offset where the last read began, so it is stored before m_at moves.
    last_offset = m_at;
    size_t done = 0;
    while (done < length) {
        const Block* block = blockAt(m_at);
        if (!block)
            break;
        const size_t from = size_t(m_at - block->start);
        // A read may span blocks: 10 bytes from 65530 take 6 from the first and 4 from the next.
        const size_t n = std::min(length - done, block->bytes.size() - from);
        std::memcpy(buffer + done, block->bytes.data() + from, n);
        done += n;
        m_at += qint64(n);
    }
    // As qpdf's file source: a read at the end leaves it at the end.
    if (done == 0) {
        m_at = m_size;
        last_offset = m_size;
    }
    return done;
}

qpdf_offset_t PdfFileSource::findAndSkipNextEOL()
{
    // The offset of the next end of line, and the position past every \r
    // and \n that follow it; the end of the file when there is none.
    qint64 found = -1;
    for (const Block* block = blockAt(m_at); block && found < 0; block = blockAt(m_at)) {
        const char* bytes = block->bytes.data();
        const size_t from = size_t(m_at - block->start);
        const size_t size = block->bytes.size();
        const char* p = std::find_if(bytes + from, bytes + size, [](char c) { return c == '\r' || c == '\n'; });
        // Without a line end in this block, p is its end, so m_at lands on the next block and the
        // search goes on there.
        m_at = block->start + qint64(p - bytes);
        if (p < bytes + size)
            found = m_at;
    }
    if (found < 0) {
        m_at = m_size;
        return m_at;
    }
    // From the start of "a\r\n\nb" this returns 1 and leaves the position at 4, on the "b".
    for (const Block* block = blockAt(m_at); block; block = blockAt(m_at)) {
        const char c = block->bytes[size_t(m_at - block->start)];
        if (c != '\r' && c != '\n')
            break;
        ++m_at;
    }
    return found;
}

void PdfFileSource::seek(qpdf_offset_t offset, int whence)
{
    qint64 from = 0;
    switch (whence) {
    case SEEK_SET:
        break;
    case SEEK_CUR:
        from = m_at;
        break;
    case SEEK_END:
        from = m_size;
        break;
    default:
        throw std::logic_error("PdfFileSource::seek: no such origin");
    }
    // A damaged file's offsets may be anything.
    qint64 to = 0;
    if (__builtin_add_overflow(from, qint64(offset), &to))
        throw std::runtime_error(m_name + ": seek beyond the range of offsets");
    if (to < 0)
        throw std::runtime_error(m_name + ": seek before the start of the file");
    // A position past the end is accepted; the next read finds no block there and returns 0.
    m_at = to;
}

// The character itself isn't needed, as the bytes stay in the file: stepping back one makes the
// next read give it again.
void PdfFileSource::unreadCh(char)
{
    if (m_at > 0)
        --m_at;
}

} // namespace wf
