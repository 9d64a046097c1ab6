#pragma once
// Bytes written in place through a cursor, for exports of megabytes made of
// millions of small tokens (an FDF file of notes, RTF text): room is asked
// for once per token and the token written where it goes, where a growing
// string checks its capacity and copies for every character. Any thread;
// one writer per thread.
#include <QByteArray>

#include <cstddef>
#include <cstring>

namespace wf {

class ByteWriter {
public:
    // Room for that many bytes to start with; it grows as needed.
    explicit ByteWriter(qsizetype capacity = 1024);
    ByteWriter(const ByteWriter&) = delete;
    ByteWriter& operator=(const ByteWriter&) = delete;

    // Room for at least n bytes at the returned cursor; what is written
    // there is kept by advance(past its last byte).
    char* room(size_t n)
    {
        if (size_t(m_limit - m_at) < n)
            grow(n);
        return m_at;
    }
    void advance(char* to) { m_at = to; }
    void append(const char* data, size_t n)
    {
        std::memcpy(room(n), data, n);
        m_at += n;
    }
    void append(char c)
    {
        *room(1) = c;
        ++m_at;
    }
    // Text whose length the compiler knows.
    template <size_t N>
    void literal(const char (&text)[N])
    {
        append(text, N - 1);
    }
    qsizetype size() const { return m_at ? m_at - m_bytes.constData() : 0; }
    // The bytes written, in a buffer of their size; the writer is empty
    // after it.
    QByteArray take();

private:
    void grow(size_t n);

    QByteArray m_bytes;
    char* m_at = nullptr;
    char* m_limit = nullptr;
};

} // namespace wf
