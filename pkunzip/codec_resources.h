#pragma once
// What the library codecs take from the machine. Their big working buffers (libbz2's
// block, liblzma's dictionary) are read at random all over: on huge pages the
// processor finds them without a page-table walk per access, which a virtual machine
// makes dearer still. And bzip2's blocks decode side by side, one per processor.

#include <cstddef>

namespace pkunzip {

// At least `bytes`, released with std::free; nullptr when there is no memory.
void* AllocateCodecBuffer(size_t bytes);

// How many threads may decode side by side: the processors this program may run on.
unsigned UsableProcessors();

}  // namespace pkunzip
