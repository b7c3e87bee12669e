/*
 * Lets Decode answer first and takes over only for the exact "not decoded yet" reply, choosing a
 * plain copy or zlib by method. Both work through fixed 256 KiB buffers, so their memory does not
 * grow with the member.
 */
#include "pkunzip/interim_decoders.h"

#include <zlib.h>

#include <vector>

namespace pkunzip {

namespace {

DecodeResult Copy(ByteSource& in, ByteSink& out) {
  std::vector<unsigned char> buffer(256 * 1024);
  while (const size_t got = in.Read(buffer.data(), buffer.size())) out.Write(buffer.data(), got);
  return {};
}

DecodeResult Inflate(ByteSource& in, ByteSink& out) {
  z_stream zs{};
  // Negative window bits select raw deflate, without zlib's header and checksum, as ZIP stores it.
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return {DecodeStatus::Damaged, "out of memory", 0};
  struct End {
    z_stream& zs;
    ~End() { inflateEnd(&zs); }
  } end{zs};
  std::vector<unsigned char> input(256 * 1024), output(256 * 1024);
  bool inputEnded = false;
  for (;;) {
    if (zs.avail_in == 0 && !inputEnded) {
      zs.avail_in = static_cast<uInt>(in.Read(input.data(), input.size()));
      zs.next_in = input.data();
      inputEnded = zs.avail_in == 0;
    }
    // The whole output buffer is offered again each round: 262,214 bytes come out as at least two
    // writes.
    zs.next_out = output.data();
    zs.avail_out = static_cast<uInt>(output.size());
    const int result = inflate(&zs, Z_NO_FLUSH);
    const size_t made = output.size() - zs.avail_out;
    if (made > 0) out.Write(output.data(), made);
    if (result == Z_STREAM_END) return {DecodeStatus::Done, {}, zs.avail_in};
    // Z_BUF_ERROR alone only means no progress was possible; it is final once the input has ended
    // and nothing came out.
    if (result == Z_BUF_ERROR && inputEnded && made == 0) return {DecodeStatus::Damaged, "the data ends early", 0};
    if (result != Z_OK && result != Z_BUF_ERROR) return {DecodeStatus::Damaged, zs.msg ? zs.msg : "invalid data", 0};
  }
}

}  // namespace

DecodeResult DecodeWhileStubbed(const DecodeRequest& request, ByteSource& in, ByteSink& out) {
  DecodeResult result = Decode(request, in, out);
  // The fallback reads `in` from wherever Decode left it, and the text must match exactly.
  if (result.status != DecodeStatus::Unsupported || result.detail != "not decoded yet") return result;
  if (request.method == method::Stored) return Copy(in, out);
  if (request.method == method::Deflate) return Inflate(in, out);
  return {DecodeStatus::Unsupported, "compression method " + MethodName(request.method) + " is not decoded yet", 0};
}

}  // namespace pkunzip
