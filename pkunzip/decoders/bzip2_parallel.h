#pragma once
// A bzip2 stream decoded block by block on several threads: the splitter cuts the
// blocks out on the calling thread, libbz2 decodes each (checking its CRC) on a thread
// of its own, the calling thread hands the output on in the stream's order and checks
// the combined CRC at the end. Memory stays bounded whatever the stream: at most
// `threads` + 2 blocks are cut out ahead, and a block that decodes to more than a few
// megabytes waits with the rest until its turn comes.

#include <optional>

#include "pkunzip/decoders/decoders.h"

namespace pkunzip::bzip2 {

// The result is the one-threaded decoder's for the same stream: the same verdict,
// the same output, the same count of unused input. Nothing when not even one thread
// can be started; nothing has been read then.
std::optional<DecodeResult> DecodeInBlocks(ByteSource& in, ByteSink& out, unsigned threads);

}  // namespace pkunzip::bzip2
