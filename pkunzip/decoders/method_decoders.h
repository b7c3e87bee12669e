#pragma once
// One decoder per compression method, each in a file of its own; Decode (decoders.h)
// picks one by the method number. Each follows the contract of Decode.

#include "pkunzip/decoders/decoders.h"

namespace pkunzip {

DecodeResult DecodeStored(const DecodeRequest& request, ByteSource& in, ByteSink& out);
DecodeResult DecodeShrink(const DecodeRequest& request, ByteSource& in, ByteSink& out);
// Methods 2-5: the compression factor is the method number minus 1.
DecodeResult DecodeReduce(const DecodeRequest& request, ByteSource& in, ByteSink& out);
DecodeResult DecodeImplode(const DecodeRequest& request, ByteSource& in, ByteSink& out);
DecodeResult DecodeDeflate(const DecodeRequest& request, ByteSource& in, ByteSink& out);
DecodeResult DecodeDeflate64(const DecodeRequest& request, ByteSource& in, ByteSink& out);
DecodeResult DecodeBzip2(const DecodeRequest& request, ByteSource& in, ByteSink& out);
DecodeResult DecodeLzma(const DecodeRequest& request, ByteSource& in, ByteSink& out);
DecodeResult DecodeXz(const DecodeRequest& request, ByteSource& in, ByteSink& out);
DecodeResult DecodeZstd(const DecodeRequest& request, ByteSource& in, ByteSink& out);

}  // namespace pkunzip
