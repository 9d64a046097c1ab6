#include "foundation/Base64.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace wf {

namespace {

constexpr qsizetype kLineLength = 64;

bool isAscii(const char* data, qsizetype size)
{
    for (qsizetype k = 0; k < size; ++k) {
        if (static_cast<unsigned char>(data[k]) > 0x7F)
            return false;
    }
    return true;
}

// Qt's default decoding is the lenient one this header promises: it skips
// every byte outside the alphabet ("=" included, wherever it stands) and
// drops the bits of a lone last character.
QByteArray decoded(const char* data, qsizetype size)
{
    QByteArray bytes = QByteArray::fromBase64(QByteArray::fromRawData(data, size));
    // Empty, never null, as callers have always had it.
    return bytes.isNull() ? QByteArray("") : bytes;
}

// The encoded characters, with a CR LF after every line of 64 when more
// characters follow.
QByteArray encoded(const char* data, qsizetype size, bool lineBreaks)
{
    const QByteArray plain = QByteArray::fromRawData(data, size).toBase64();
    if (!lineBreaks || plain.size() <= kLineLength)
        return plain;
    QByteArray broken;
    broken.reserve(plain.size() + 2 * ((plain.size() - 1) / kLineLength));
    for (qsizetype at = 0; at < plain.size(); at += kLineLength) {
        if (at > 0)
            broken.append("\r\n", 2);
        broken.append(plain.constData() + at, std::min(kLineLength, plain.size() - at));
    }
    return broken;
}

} // namespace

unsigned char* base64DecodeBytes(const void* bytes, size_t length, size_t* outLength)
{
    if (outLength)
        *outLength = 0;
    const auto* in = static_cast<const char*>(bytes);
    if (!in)
        length = 0;
    else if (length == kBase64MeasureLength)
        length = std::strlen(in);
    if (length > size_t(std::numeric_limits<qsizetype>::max()))
        return nullptr;
    const QByteArray data = decoded(in, qsizetype(length));
    // One more byte keeps a zero-length result a valid buffer.
    auto* out = static_cast<unsigned char*>(std::malloc(size_t(data.size()) + 1));
    if (!out)
        return nullptr;
    std::memcpy(out, data.constData(), size_t(data.size()));
    if (outLength)
        *outLength = size_t(data.size());
    return out;
}

char* base64EncodeBytes(const void* bytes, size_t length, bool lineBreaks, size_t* outLength)
{
    if (outLength)
        *outLength = 0;
    const auto* in = static_cast<const char*>(bytes);
    if (!in)
        length = 0;
    // Four characters for three bytes, two more for each line, must still
    // fit a byte array.
    if (length > size_t(std::numeric_limits<qsizetype>::max()) / 2)
        return nullptr;
    const QByteArray text = encoded(in, qsizetype(length), lineBreaks);
    auto* out = static_cast<char*>(std::malloc(size_t(text.size()) + 1));
    if (!out)
        return nullptr;
    std::memcpy(out, text.constData(), size_t(text.size()));
    out[text.size()] = '\0';
    if (outLength)
        *outLength = size_t(text.size());
    return out;
}

namespace Base64 {

QByteArray dataFromBase64Bytes(const QByteArray& ascii)
{
    if (!isAscii(ascii.constData(), ascii.size()))
        return QByteArray("");
    return decoded(ascii.constData(), ascii.size());
}

QByteArray dataFromBase64String(const QString& string)
{
    for (const QChar c : string) {
        if (c.unicode() > 0x7F)
            return QByteArray("");
    }
    return dataFromBase64Bytes(string.toLatin1());
}

QString base64EncodedString(const QByteArray& data)
{
    const QByteArray text = encoded(data.constData(), data.size(), true);
    // Empty, never null, as callers have always had it.
    return text.isEmpty() ? QStringLiteral("") : QString::fromLatin1(text);
}

QByteArray dataWithBytesNoCopySafe(void* buffer, size_t length)
{
    if (!buffer || length == 0)
        return QByteArray();
    QByteArray data(static_cast<const char*>(buffer), qsizetype(length));
    std::free(buffer);
    return data;
}

} // namespace Base64

} // namespace wf
