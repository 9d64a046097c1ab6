// A HUFF/CDIC dictionary and a text record, all taken from the input: the
// lookup and code-range tables, the code width, up to four CDIC records and
// the record to decode. Loading checks the HUFF record's layout; decoding
// must stay inside every record, its output buffer and its work budget.
#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <cstdint>

#include "formats/mobi/MobiDecompressor.h"

namespace {

void appendBE32(QByteArray& out, uint32_t v)
{
    for (int k = 3; k >= 0; --k)
        out.append(char(v >> (8 * k)));
}
void appendLE32(QByteArray& out, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        out.append(char(v >> (8 * k)));
}

QByteArray take(FuzzedDataProvider& in, size_t most)
{
    const std::string s = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<size_t>(0, most));
    return QByteArray(s.data(), qsizetype(s.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    QByteArray huff("HUFF");
    appendBE32(huff, 24);
    appendBE32(huff, 0);
    appendBE32(huff, 0);
    // Mostly well-placed tables; sometimes an offset from the input.
    const bool placed = in.ConsumeBool();
    appendBE32(huff, placed ? 24 : in.ConsumeIntegral<uint32_t>());
    appendBE32(huff, placed ? 24 + 1024 : in.ConsumeIntegral<uint32_t>());
    for (int k = 0; k < 256 + 64; ++k)
        appendLE32(huff, in.ConsumeIntegral<uint32_t>());

    const uint32_t width = in.ConsumeIntegralInRange<uint32_t>(0, 40);
    const int records = in.ConsumeIntegralInRange<int>(0, 4);
    QList<QByteArray> cdics;
    for (int k = 0; k < records; ++k) {
        QByteArray cdic("CDIC");
        appendBE32(cdic, 16);
        appendBE32(cdic, 0);
        appendBE32(cdic, width);
        cdics.append(cdic + take(in, 2048));
    }
    const std::string rest = in.ConsumeRemainingBytesAsString();

    wf::MobiDecompressor d;
    d.type = wf::kMobiCompressionHuff;
    wf::mobiHuffLoad(d, huff, cdics);
    const QByteArray out = wf::mobiDecompress(d, wf::MobiBytes(reinterpret_cast<const uint8_t*>(rest.data()),
                                                               rest.size()));
    if (out.size() > wf::kHuffOutputSize)
        __builtin_trap();
    return 0;
}
