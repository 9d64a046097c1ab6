#include "foundation/Base64.h"

#include <array>
#include <cstdlib>
#include <cstring>

namespace wf {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr unsigned char kSkip = 0xFF;

// The value of each byte in the alphabet; kSkip for every other byte.
constexpr std::array<unsigned char, 256> makeDecodeTable()
{
    std::array<unsigned char, 256> table{};
    for (auto& entry : table)
        entry = kSkip;
    for (unsigned char k = 0; k < 64; ++k)
        table[static_cast<unsigned char>(kAlphabet[k])] = k;
    return table;
}
constexpr std::array<unsigned char, 256> kDecode = makeDecodeTable();

bool isAscii(const char* data, qsizetype size)
{
    for (qsizetype k = 0; k < size; ++k) {
        if (static_cast<unsigned char>(data[k]) > 0x7F)
            return false;
    }
    return true;
}

} // namespace

unsigned char* base64DecodeBytes(const void* bytes, size_t length, size_t* outLength)
{
    if (outLength)
        *outLength = 0;
    const auto* in = static_cast<const unsigned char*>(bytes);
    if (!in)
        length = 0;
    else if (length == kBase64MeasureLength)
        length = std::strlen(reinterpret_cast<const char*>(in));
    // Every four characters give at most three bytes; one more byte keeps a
    // zero-length result a valid buffer.
    const size_t capacity = (length / 4 + 1) * 3;
    auto* out = static_cast<unsigned char*>(std::malloc(capacity));
    if (!out)
        return nullptr;

    size_t produced = 0;
    size_t k = 0;
    for (;;) {
        unsigned char group[4];
        int n = 0;
        while (n < 4 && k < length) {
            const unsigned char value = kDecode[in[k++]];
            if (value != kSkip)
                group[n++] = value;
        }
        // A lone character carries fewer than eight bits: nothing.
        if (n >= 2)
            out[produced++] = static_cast<unsigned char>((group[0] << 2) | (group[1] >> 4));
        if (n >= 3)
            out[produced++] = static_cast<unsigned char>((group[1] << 4) | (group[2] >> 2));
        if (n >= 4)
            out[produced++] = static_cast<unsigned char>((group[2] << 6) | group[3]);
        if (n < 4)
            break;
    }
    if (outLength)
        *outLength = produced;
    return out;
}

char* base64EncodeBytes(const void* bytes, size_t length, bool lineBreaks, size_t* outLength)
{
    if (outLength)
        *outLength = 0;
    const auto* in = static_cast<const unsigned char*>(bytes);
    if (!in)
        length = 0;
    const size_t groups = length / 3 + (length % 3 ? 1 : 0);
    if (groups > (std::numeric_limits<size_t>::max() - 1) / 6)
        return nullptr;
    const size_t characters = groups * 4;
    const size_t lines = lineBreaks ? characters / 64 : 0;
    auto* out = static_cast<char*>(std::malloc(characters + 2 * lines + 1));
    if (!out)
        return nullptr;

    size_t w = 0;
    size_t k = 0;
    while (k < length) {
        const size_t left = length - k;
        const unsigned a = in[k];
        const unsigned b = left > 1 ? in[k + 1] : 0;
        const unsigned c = left > 2 ? in[k + 2] : 0;
        out[w++] = kAlphabet[a >> 2];
        out[w++] = kAlphabet[((a & 0x03) << 4) | (b >> 4)];
        out[w++] = left > 1 ? kAlphabet[((b & 0x0F) << 2) | (c >> 6)] : '=';
        out[w++] = left > 2 ? kAlphabet[c & 0x3F] : '=';
        k += left > 2 ? 3 : left;
        // 48 input bytes make a line of 64 characters; the last line has
        // no break.
        if (lineBreaks && k % 48 == 0 && k < length) {
            out[w++] = '\r';
            out[w++] = '\n';
        }
    }
    out[w] = '\0';
    if (outLength)
        *outLength = w;
    return out;
}

namespace Base64 {

QByteArray dataFromBase64Bytes(const QByteArray& ascii)
{
    if (!isAscii(ascii.constData(), ascii.size()))
        return QByteArray("");
    size_t length = 0;
    unsigned char* decoded = base64DecodeBytes(ascii.constData(), size_t(ascii.size()), &length);
    if (!decoded)
        return QByteArray("");
    QByteArray data(reinterpret_cast<const char*>(decoded), qsizetype(length));
    std::free(decoded);
    return data;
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
    size_t length = 0;
    char* encoded = base64EncodeBytes(data.constData(), size_t(data.size()), true, &length);
    if (!encoded)
        return QString();
    QString text = QString::fromLatin1(encoded, qsizetype(length));
    std::free(encoded);
    return text;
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
