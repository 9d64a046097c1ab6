#include "foundation/ByteWriter.h"

#include <algorithm>

namespace wf {

ByteWriter::ByteWriter(qsizetype capacity) : m_bytes(std::max<qsizetype>(capacity, 64), Qt::Uninitialized)
{
    m_at = m_bytes.data();
    m_limit = m_at + m_bytes.size();
}

void ByteWriter::grow(size_t n)
{
    const qsizetype written = size();
    m_bytes.resize(std::max(2 * m_bytes.size(), written + qsizetype(n)));
    m_at = m_bytes.data() + written;
    m_limit = m_bytes.data() + m_bytes.size();
}

QByteArray ByteWriter::take()
{
    // Cut to size in place: the allocator takes the rest back without a copy.
    m_bytes.truncate(size());
    m_bytes.squeeze();
    QByteArray out = std::move(m_bytes);
    m_bytes = QByteArray();
    m_at = m_limit = nullptr;
    return out;
}

} // namespace wf
