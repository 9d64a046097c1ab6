#pragma once
// The one way MOBI code looks into bytes that came from a book file. Every
// offset and length is checked against the end in 64-bit arithmetic before a
// byte is touched, so a hostile field (an offset near 2^32, a length that
// wraps when added) can only make a read fail, never step outside the data.
#include <QByteArray>
#include <cstdint>
#include <cstring>
#include <optional>

namespace wf {

class MobiBytes {
public:
    MobiBytes() = default;
    MobiBytes(const uint8_t* data, uint64_t size) : m_data(data), m_size(data ? size : 0) {}
    explicit MobiBytes(const QByteArray& bytes)
        : m_data(reinterpret_cast<const uint8_t*>(bytes.constData())), m_size(uint64_t(bytes.size()))
    {
    }

    const uint8_t* data() const { return m_data; }
    uint64_t size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }

    // True when [offset, offset + length) lies inside the bytes.
    bool has(uint64_t offset, uint64_t length) const
    {
        return offset <= m_size && length <= m_size - offset;
    }

    std::optional<uint8_t> u8(uint64_t offset) const
    {
        if (!has(offset, 1))
            return std::nullopt;
        return m_data[offset];
    }
    std::optional<uint16_t> be16(uint64_t offset) const
    {
        if (!has(offset, 2))
            return std::nullopt;
        return uint16_t((m_data[offset] << 8) | m_data[offset + 1]);
    }
    std::optional<uint32_t> be32(uint64_t offset) const
    {
        if (!has(offset, 4))
            return std::nullopt;
        const uint8_t* p = m_data + offset;
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
    }
    std::optional<uint32_t> le32(uint64_t offset) const
    {
        if (!has(offset, 4))
            return std::nullopt;
        const uint8_t* p = m_data + offset;
        return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | uint32_t(p[0]);
    }
    // Whether the bytes at offset are exactly `text` (no terminator compared).
    bool matches(uint64_t offset, const char* text) const
    {
        const uint64_t n = std::strlen(text);
        return has(offset, n) && std::memcmp(m_data + offset, text, n) == 0;
    }
    // A view of [offset, offset + length), or nothing when it does not fit.
    std::optional<MobiBytes> slice(uint64_t offset, uint64_t length) const
    {
        if (!has(offset, length))
            return std::nullopt;
        return MobiBytes(m_data + offset, length);
    }
    // A view from offset to the end (empty when offset is at or past it).
    MobiBytes from(uint64_t offset) const
    {
        if (offset >= m_size)
            return MobiBytes();
        return MobiBytes(m_data + offset, m_size - offset);
    }
    QByteArray toByteArray() const
    {
        return QByteArray(reinterpret_cast<const char*>(m_data), qsizetype(m_size));
    }

private:
    const uint8_t* m_data = nullptr;
    uint64_t m_size = 0;
};

} // namespace wf
