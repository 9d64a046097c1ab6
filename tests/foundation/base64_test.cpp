// Base64: lenient decoding, encoding with line breaks, and taking over a
// malloc buffer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "foundation/Base64.h"

using namespace wf;

TEST(Base64, DecodesLeniently)
{
    struct Case {
        QString text;
        QByteArray bytes;
    } cases[] = {
        {"QUJD\n", "ABC"},
        {"QUI=", "AB"},
        {"QQ==", "A"},
        {"Q", ""},                        // one character carries no byte
        {"", ""},
        {" Q U\r\nJ\tD ", "ABC"},         // white space anywhere
        {"QQ==QUI=", QByteArray("A\x04\x14", 3)},  // "=" is skipped like any other character
        {"QUJD*#!", "ABC"},               // other characters are skipped
        {"SGVsbG8sIHdvcmxk", "Hello, world"},
        {QString::fromUtf8("QUJD\u00e9"), ""},  // not pure ASCII: nothing
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Base64::dataFromBase64String(c.text), c.bytes) << c.text.toStdString();
        EXPECT_EQ(Base64::dataFromBase64Bytes(c.text.toUtf8()), c.bytes) << c.text.toStdString();
    }

    // A zero-terminated input is measured.
    size_t length = 99;
    unsigned char* decoded = base64DecodeBytes("QUJDRA==", kBase64MeasureLength, &length);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(decoded), qsizetype(length)), "ABCD");
    std::free(decoded);
}

TEST(Base64, EncodesWithLineBreaksAndRoundTrips)
{
    EXPECT_EQ(Base64::base64EncodedString("ABC"), "QUJD");
    EXPECT_EQ(Base64::base64EncodedString("AB"), "QUI=");
    EXPECT_EQ(Base64::base64EncodedString("A"), "QQ==");
    EXPECT_EQ(Base64::base64EncodedString(""), "");

    // 48 bytes make one line of 64 characters; the 49th starts a new line.
    const QByteArray bytes48(48, 'x');
    EXPECT_EQ(Base64::base64EncodedString(bytes48).size(), 64);
    const QString encoded49 = Base64::base64EncodedString(bytes48 + 'y');
    EXPECT_EQ(encoded49.size(), 64 + 2 + 4);
    EXPECT_EQ(encoded49.mid(64, 2), "\r\n");
    EXPECT_TRUE(encoded49.endsWith("=="));

    size_t length = 0;
    char* plain = base64EncodeBytes(bytes48.constData(), size_t(bytes48.size()), false, &length);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(length, 64u);
    EXPECT_EQ(plain[length], '\0');
    std::free(plain);

    QByteArray all;
    for (int k = 0; k < 1000; ++k)
        all.append(char(k * 7));
    EXPECT_EQ(Base64::dataFromBase64String(Base64::base64EncodedString(all)), all);
}

TEST(Base64, TakesOverMallocBuffers)
{
    EXPECT_TRUE(Base64::dataWithBytesNoCopySafe(nullptr, 4).isNull());
    void* kept = std::malloc(4);
    EXPECT_TRUE(Base64::dataWithBytesNoCopySafe(kept, 0).isNull());
    std::free(kept);  // not taken over
    char* buffer = static_cast<char*>(std::malloc(3));
    std::memcpy(buffer, "abc", 3);
    EXPECT_EQ(Base64::dataWithBytesNoCopySafe(buffer, 3), "abc");  // ASan reports a leak or double free
}
