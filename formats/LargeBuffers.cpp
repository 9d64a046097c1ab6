#include "formats/LargeBuffers.h"

#include <QStringDecoder>
#include <QStringView>

#include <cstdint>

#include <sys/mman.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace wf::LargeBuffers {

void adviseHugePages(const void* data, qsizetype bytes)
{
#ifdef MADV_HUGEPAGE
    if (!data || bytes < kAdviseFrom)
        return;
    constexpr uintptr_t kBlock = uintptr_t(2) << 20;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(data) + kBlock - 1) & ~(kBlock - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(data) + uintptr_t(bytes)) & ~(kBlock - 1);
    if (to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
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
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 16 << 20);
#endif
}

} // namespace wf::LargeBuffers
