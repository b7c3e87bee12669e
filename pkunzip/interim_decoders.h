#pragma once
// Stored and deflated data while their decoders are still stubs: Decode, with these
// two methods done here when the dispatch table answers "not decoded yet".

#include "pkunzip/decoders.h"

namespace pkunzip {

DecodeResult DecodeWhileStubbed(const DecodeRequest& request, ByteSource& in, ByteSink& out);

}  // namespace pkunzip
