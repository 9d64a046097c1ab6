// PalmDOC and HUFF/CDIC decoding of single records, with hand-made inputs
// and a hand-made HUFF dictionary.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <random>

#include "formats/mobi/MobiDecompressor.h"

using namespace wf;

namespace {

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(uint8_t(v)));
    return out;
}

QByteArray palmDoc(const QByteArray& input)
{
    return palmDocDecompress(MobiBytes(input));
}

void appendBE16(QByteArray& out, uint32_t v)
{
    out.append(char(v >> 8)).append(char(v));
}
void appendBE32(QByteArray& out, uint32_t v)
{
    appendBE16(out, v >> 16);
    appendBE16(out, v & 0xFFFF);
}
void appendLE32(QByteArray& out, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        out.append(char(v >> (8 * k)));
}

// A HUFF record with the given lookup and code-range tables.
QByteArray huffRecord(const std::array<uint32_t, 256>& lookup, const std::array<uint32_t, 64>& ranges)
{
    QByteArray huff("HUFF");
    appendBE32(huff, 24);
    appendBE32(huff, 0);
    appendBE32(huff, 0);
    appendBE32(huff, 24);          // lookup table
    appendBE32(huff, 24 + 1024);   // code ranges
    for (uint32_t v : lookup)
        appendLE32(huff, v);
    for (uint32_t v : ranges)
        appendLE32(huff, v);
    return huff;
}

struct Phrase {
    QByteArray data;
    bool literal;
    int declaredLength = -1;  // a header length other than the data's
};

// One CDIC record holding the phrases, in order.
QByteArray cdicRecord(const QList<Phrase>& phrases, uint32_t width)
{
    QByteArray table, body;
    for (const Phrase& p : phrases) {
        appendBE16(table, uint32_t(2 * phrases.size() + body.size()));
        const uint32_t length = p.declaredLength >= 0 ? uint32_t(p.declaredLength) : uint32_t(p.data.size());
        appendBE16(body, (p.literal ? 0x8000 : 0) | length);
        body.append(p.data);
    }
    QByteArray cdic("CDIC");
    appendBE32(cdic, 16);
    appendBE32(cdic, uint32_t(phrases.size()));
    appendBE32(cdic, width);
    return cdic + table + body;
}

// Every code is the 8 bits of one byte, final: byte v names phrase 255 - v.
std::array<uint32_t, 256> eightBitLookup()
{
    std::array<uint32_t, 256> lookup;
    lookup.fill(8 | 0x80 | (255u << 8));
    return lookup;
}

struct Huff {
    MobiDecompressor d;
    Huff(const QByteArray& huff, const QList<QByteArray>& cdics)
    {
        d.type = kMobiCompressionHuff;
        loaded = mobiHuffLoad(d, huff, cdics);
    }
    QByteArray decode(const QByteArray& input) { return mobiDecompress(d, MobiBytes(input)); }
    bool loaded = false;
};

// Two CDIC records of four phrases at most (width 2):
//   0xFF "Hello"   0xFE " "   0xFD -> 0xFF 0xFE   0xFC -> 0xFC (itself)
//   0xFB -> 0xFD 0xFD         0xFA "xyz" declared 100 bytes long
Huff dictionary()
{
    const QByteArray first = cdicRecord({{"Hello", true}, {" ", true}, {bytes({0xFF, 0xFE}), false},
                                         {bytes({0xFC}), false}},
                                        2);
    const QByteArray second = cdicRecord({{bytes({0xFD, 0xFD}), false}, {"xyz", true, 100}}, 2);
    return Huff(huffRecord(eightBitLookup(), {}), {first, second});
}

} // namespace

TEST(MobiPalmDoc, DecodesEachKindOfUnit)
{
    struct Case {
        const char* what;
        QByteArray input;
        QByteArray output;
    } cases[] = {
        {"plain bytes", "AB", "AB"},
        {"zero and tab pass", bytes({0x00, 0x09, 0x7F}), bytes({0x00, 0x09, 0x7F})},
        {"space pair", bytes({0xC1}), " A"},
        {"space pair with a high byte", bytes({0xFF}), " \x7F"},
        {"literal run", bytes({0x02, 0xC3, 0xA9, 'x'}), "\xC3\xA9x"},
        // Units that end exactly on the record's last byte are decoded.
        {"literal run ending the record", bytes({'a', 0x03, 0x80, 0x81, 0x82}), "a\x80\x81\x82"},
        {"back-reference ending the record", bytes({'a', 0x80, 0x0F}), QByteArray(11, 'a')},
        // Units that need bytes past the record stop decoding.
        {"literal run cut", bytes({'a', 0x03, 0x80, 0x81}), "a"},
        {"back-reference cut", bytes({'a', 'b', 0x80}), "ab"},
        {"distance 1, length 10", bytes({'x', 0x80, 0x0F, 'y'}), QByteArray(11, 'x') + "y"},
        {"overlapping copy", bytes({'a', 'b', 'c', 0x80, 0x1B}), "abcabcabc"},
        {"distance past the output", bytes({'a', 'b', 0x80, 0x18, 'z'}), "ab"},
        {"distance 0", bytes({'a', 0x80, 0x00, 'z'}), "a"},
        {"empty", QByteArray(), QByteArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(palmDoc(c.input).toHex(' '), c.output.toHex(' '));
    }
}

TEST(MobiPalmDoc, OutputStopsAtItsBuffer)
{
    // 5,000 space pairs would be 10,000 bytes.
    const QByteArray out = palmDoc(QByteArray(5000, char(0xC1)));
    EXPECT_EQ(out.size(), kPalmDocOutputSize);
    EXPECT_EQ(out.left(4), " A A");
    // A long chain of back-references stays inside the buffer too.
    QByteArray refs("a");
    for (int k = 0; k < 2000; ++k)
        refs += bytes({0x80, 0x0F});
    EXPECT_EQ(palmDoc(refs), QByteArray(kPalmDocOutputSize, 'a'));
}

// Records of random units of every kind (back-references at every distance
// and length, literal runs, space pairs), some decoding past the buffer:
// each decodes to what its units mean, byte by byte, cut at the buffer.
TEST(MobiPalmDoc, RandomRecordsDecodeToWhatTheirUnitsMean)
{
    std::mt19937 random(11);
    for (int record = 0; record < 300; ++record) {
        SCOPED_TRACE(record);
        const qsizetype goal = record % 3 == 0 ? 9000 : qsizetype(random() % 8300);
        QByteArray input;
        QByteArray meant;
        while (meant.size() < goal) {
            const unsigned kind = random() % 10;
            if (kind < 4 && meant.size() > 0) {
                const uint32_t distance = 1 + random() % std::min<uint32_t>(2047, uint32_t(meant.size()));
                const uint32_t length = 3 + random() % 8;
                appendBE16(input, 0x8000 | (distance << 3) | (length - 3));
                for (uint32_t k = 0; k < length; ++k)
                    meant.append(meant[meant.size() - distance]);
            } else if (kind < 6) {
                const int run = 1 + int(random() % 8);
                input.append(char(run));
                for (int k = 0; k < run; ++k) {
                    const char c = char(0x80 + random() % 0x80);
                    input.append(c);
                    meant.append(c);
                }
            } else if (kind < 7) {
                const char c = char(0x40 + random() % 0x40);
                input.append(char(uint8_t(c) ^ 0x80));
                meant.append(' ').append(c);
            } else {
                const char c = char(0x09 + random() % 0x77);
                input.append(c);
                meant.append(c);
            }
        }
        EXPECT_EQ(palmDoc(input), meant.left(kPalmDocOutputSize));
    }
}

TEST(MobiPalmDoc, StoredAndUnknownTypes)
{
    auto stored = mobiDecompressorCreate(1, nullptr);
    ASSERT_TRUE(stored);
    EXPECT_EQ(mobiDecompress(*stored, MobiBytes(QByteArray("\x01\xC1", 2))), QByteArray("\x01\xC1", 2));
    auto palm = mobiDecompressorCreate(2, nullptr);
    ASSERT_TRUE(palm);
    EXPECT_EQ(mobiDecompress(*palm, MobiBytes(QByteArray("\xC1", 1))), " A");
    EXPECT_FALSE(mobiDecompressorCreate(0, nullptr));
    EXPECT_FALSE(mobiDecompressorCreate(3, nullptr));
    // A HUFF decompressor without a book has no tables and decodes nothing.
    auto huff = mobiDecompressorCreate(0x48, nullptr);
    ASSERT_TRUE(huff);
    EXPECT_EQ(huff->type, kMobiCompressionHuff);
    EXPECT_EQ(huff->ok, 0u);
    EXPECT_TRUE(mobiDecompress(*huff, MobiBytes(QByteArray("\xFF", 1))).isEmpty());
}

TEST(MobiHuff, DecodesLiteralAndNestedPhrases)
{
    Huff h = dictionary();
    ASSERT_TRUE(h.loaded);
    struct Case {
        const char* what;
        QByteArray input;
        QByteArray output;
        bool ok;
    } cases[] = {
        {"literal", bytes({0xFF}), "Hello", true},
        {"literals", bytes({0xFF, 0xFE, 0xFF}), "Hello Hello", true},
        {"nested", bytes({0xFD, 0xFF}), "Hello Hello", true},
        {"nested twice, second record", bytes({0xFB}), "Hello Hello ", true},
        {"phrase cut at its record's end", bytes({0xFA, 0xFF}), "xyzHello", true},
        // A phrase that names itself reaches the depth limit: the record
        // ends with what came before.
        {"self-nesting", bytes({0xFF, 0xFC, 0xFF}), "Hello", false},
        // Codes 0xF0..0xF7 name a third CDIC record that does not exist.
        {"CDIC record out of range", bytes({0xFF, 0xF0, 0xFF}), "Hello", false},
        {"empty", QByteArray(), QByteArray(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        h.d.ok = 1;
        EXPECT_EQ(h.decode(c.input), c.output);
        EXPECT_EQ(h.d.ok, c.ok ? 1u : 0u);
    }
    // A corrupt record does not spoil the next one.
    EXPECT_EQ(h.decode(bytes({0xFE, 0xFF})), " Hello");
}

TEST(MobiHuff, CodesLongerThanTheLookupByteAndNoDecodingPastTheInput)
{
    // Byte prefix 0x00..0x0F starts a code of length 4 that is not final:
    // the code-range table says length 4 begins at 1, length 5 spans 0..1.
    // So 00000 names phrase 1 ("B") and 00001 phrase 0 ("A").
    std::array<uint32_t, 256> lookup = eightBitLookup();
    for (int b = 0; b < 16; ++b)
        lookup[b] = 4;
    std::array<uint32_t, 64> ranges{};
    ranges[2 * 3] = 1;        // lowest code of length 4
    ranges[2 * 3 + 1] = 15;
    ranges[2 * 4] = 0;        // length 5
    ranges[2 * 4 + 1] = 1;
    Huff h(huffRecord(lookup, ranges), {cdicRecord({{"A", true}, {"B", true}}, 2)});
    ASSERT_TRUE(h.loaded);
    // Three bits of padding after the code are not a code of their own,
    // however many zero bits might follow them.
    EXPECT_EQ(h.decode(bytes({0x00})), "B");
    EXPECT_EQ(h.decode(bytes({0x08})), "A");
    // 00000 00001 00000 0: three codes and one bit left over.
    EXPECT_EQ(h.decode(bytes({0x00, 0x40})), "BAB");
    EXPECT_EQ(h.d.ok, 1u);

    // A length that keeps growing past 32 is corrupt.
    std::array<uint32_t, 64> unreachable{};
    for (int k = 3; k < 32; ++k)
        unreachable[2 * k] = 0xFFFFFFFF;
    Huff bad(huffRecord(lookup, unreachable), {cdicRecord({{"A", true}}, 2)});
    ASSERT_TRUE(bad.loaded);
    EXPECT_TRUE(bad.decode(bytes({0x00})).isEmpty());
    EXPECT_EQ(bad.d.ok, 0u);
}

TEST(MobiHuff, BadTableValuesEndTheRecord)
{
    std::array<uint32_t, 256> zeroLength = eightBitLookup();
    zeroLength[0x80] = 0x80;  // length 0
    const QByteArray oneLiteral = cdicRecord({{"A", true}}, 2);

    QByteArray noOffsets("CDIC");  // a record with no phrase-offset table
    appendBE32(noOffsets, 16);
    appendBE32(noOffsets, 4);
    appendBE32(noOffsets, 2);
    QByteArray headerOutside = noOffsets;  // the offset points past the record
    appendBE16(headerOutside, 0x7000);
    QByteArray wide = oneLiteral;  // a code width that would shift by 32
    wide[15] = char(32);

    struct Case {
        const char* what;
        std::array<uint32_t, 256> lookup;
        QByteArray cdic;
        QByteArray bad;
        QByteArray output;  // of 0xFF, the bad code, 0xFF
    } cases[] = {
        {"code length 0", zeroLength, oneLiteral, bytes({0x80}), "A"},
        {"phrase-offset table past the record", eightBitLookup(), noOffsets, bytes({0xFF}), ""},
        {"phrase header past the record", eightBitLookup(), headerOutside, bytes({0xFF}), ""},
        {"code width 32", eightBitLookup(), wide, bytes({0xFF}), ""},
        // Entry 3 of a record that has one: its offset would lie past the record.
        {"entry past the phrase-offset table", eightBitLookup(), oneLiteral, bytes({0xFC}), "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Huff h(huffRecord(c.lookup, {}), {c.cdic});
        ASSERT_TRUE(h.loaded);
        EXPECT_EQ(h.decode(bytes({0xFF}) + c.bad + bytes({0xFF})), c.output);
        EXPECT_EQ(h.d.ok, 0u);
    }
}

TEST(MobiHuff, LoadingChecksMagicAndTablePlaces)
{
    const QByteArray huff = huffRecord(eightBitLookup(), {});
    const QByteArray cdic = cdicRecord({{"A", true}}, 2);
    MobiDecompressor d;
    EXPECT_TRUE(mobiHuffLoad(d, huff, {cdic}));
    EXPECT_FALSE(mobiHuffLoad(d, huff, {}));
    EXPECT_FALSE(mobiHuffLoad(d, "HUFX" + huff.mid(4), {cdic}));
    EXPECT_FALSE(mobiHuffLoad(d, huff, {"CDIX" + cdic.mid(4)}));
    EXPECT_FALSE(mobiHuffLoad(d, huff.left(24 + 1024 + 255), {cdic}));  // range table cut
    QByteArray farTable = huff;
    farTable[16] = char(0xFF);  // lookup table offset near 2^32
    EXPECT_FALSE(mobiHuffLoad(d, farTable, {cdic}));
    EXPECT_FALSE(mobiHuffLoad(d, huff.left(20), {cdic}));
    EXPECT_FALSE(d.tablesLoaded);
}

TEST(MobiHuff, OutputAndWorkAreBounded)
{
    // A phrase of 4000 bytes, named twice: the record stops at 4096 bytes.
    Huff big(huffRecord(eightBitLookup(), {}), {cdicRecord({{QByteArray(4000, 'x'), true}}, 2)});
    ASSERT_TRUE(big.loaded);
    EXPECT_EQ(big.decode(bytes({0xFF, 0xFF, 0xFF})), QByteArray(kHuffOutputSize, 'x'));
    EXPECT_EQ(big.d.ok, 1u);  // a full output is no damage

    // Phrases that each name the next one 64 times, 31 levels deep, ending
    // in an empty literal: far too many codes to decode, and no output to
    // stop them. The record's budget ends it.
    QList<Phrase> phrases;
    for (int level = 0; level < 31; ++level)
        phrases.append({QByteArray(64, char(0xFF - (level + 1))), false});
    phrases.append({QByteArray(), true});
    // 32 phrases need width 5: one record; byte 0xFF - k names phrase k.
    Huff deep(huffRecord(eightBitLookup(), {}), {cdicRecord(phrases, 5)});
    ASSERT_TRUE(deep.loaded);
    EXPECT_TRUE(deep.decode(bytes({0xFF})).isEmpty());
    // A record that ran out of codes says so, as a corrupt one does.
    EXPECT_EQ(deep.d.ok, 0u);
}

TEST(MobiHuff, TheTextsBudgetIsSharedByItsRecords)
{
    // Each code byte 0xFF is one code: three are left for the text.
    Huff h = dictionary();
    ASSERT_TRUE(h.loaded);
    h.d.textCodesLeft = 3;
    EXPECT_EQ(h.decode(bytes({0xFF, 0xFF})), "HelloHello");
    EXPECT_EQ(h.d.ok, 1u);
    EXPECT_EQ(h.decode(bytes({0xFF, 0xFF})), "Hello");
    EXPECT_EQ(h.d.ok, 0u);
    EXPECT_EQ(h.d.textCodesLeft, 0u);
    EXPECT_TRUE(h.decode(bytes({0xFF})).isEmpty());

    // A text gets at least one record's budget, and four codes a byte.
    EXPECT_EQ(mobiHuffTextBudget(0), kHuffMaxCodesPerRecord);
    EXPECT_EQ(mobiHuffTextBudget(uint64_t(1) << 30), kHuffCodesPerTextByte << 30);
    EXPECT_EQ(mobiHuffTextBudget(UINT64_MAX), UINT64_MAX);
}
