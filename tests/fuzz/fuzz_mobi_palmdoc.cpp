// Any bytes as a PalmDOC text record: decoding stops inside the record and
// inside its output buffer.
#include <cstddef>
#include <cstdint>

#include "formats/mobi/MobiDecompressor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray out = wf::palmDocDecompress(wf::MobiBytes(data, size));
    if (out.size() > wf::kPalmDocOutputSize)
        __builtin_trap();
    return 0;
}
