#pragma once
// A member's data from the archive to a sink: decrypted (asking for the password),
// decoded by its method, and checked as it goes -- the declared size, the CRC, and for
// WinZip AES the authentication code -- before the caller puts the result in place.

#include <cstdint>
#include <optional>
#include <string>

#include "pkunzip/container/archive.h"
#include "pkunzip/decoders/byte_stream.h"
#include "pkunzip/prompts.h"

namespace pkunzip {

struct DecodedMember {
  uint64_t size = 0;  // bytes written
  // Set when the data decoded to its method's own end with the CRC-32 the entry
  // states, but to another size than it states: the size stated.
  std::optional<uint64_t> wrongStatedSize;
};

// Throws Failure naming `shown` with the one reason the member cannot be restored (the
// container's errors translated).
// Never writes more than the declared size to `out`.
DecodedMember DecodeMember(const Archive& archive, const EntryRecord& entry, const MemberInfo& member, Prompts& prompts,
                  ByteSink& out, const std::string& shown);

// The reason, in a line, that a member of this kind is not restored at all; empty when
// it can be tried (before anything is asked or written).
std::string UnrestorableReason(const MemberInfo& member);

}  // namespace pkunzip
