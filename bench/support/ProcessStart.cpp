// Linked into every benchmark program: the process starts as the program's
// main starts it, so that what is timed is what a reader waits for. The
// allocator keeps freed memory for reuse from the first allocation on.
#include "platform/LargeBuffers.h"

namespace {

const bool allocatorSetUpAsTheProgramDoes = (wf::LargeBuffers::keepFreedMemoryForReuse(), true);

} // namespace
