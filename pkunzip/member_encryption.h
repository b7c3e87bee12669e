#pragma once
// A member's encryption as one layer between the archive's bytes and the decoder:
// what it stores around the data, the password it asks for, and what it proves once
// the data has been read. Decoding a member goes through this alone, whatever the
// encryption (none included).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "pkunzip/container/archive.h"
#include "pkunzip/container/member_data.h"
#include "pkunzip/decoders/byte_stream.h"
#include "pkunzip/prompts.h"

namespace pkunzip {

// Throws Failure (MemberRefused): "SHOWN: WHY; nothing restored".
[[noreturn]] void RefuseMember(const std::string& shown, const std::string& why);

class MemberEncryption {
 public:
  virtual ~MemberEncryption() = default;
  // The data must have a stored length: the encryption keeps something at its end,
  // or works in whole blocks.
  virtual bool NeedsStoredLength() const { return false; }
  // A wrong password can pass the encryption's own check, and shows as damaged data.
  virtual bool WrongPasswordPasses() const { return false; }
  // Reads what the encryption stores around the data in the `available` bytes at
  // `start`, asks for the password until it is accepted, and gives the source of the
  // plain stored bytes. `range` is set to the stretch of the archive read through it,
  // so that its handed bytes count from `start`. Refuses the member (RefuseMember)
  // when it cannot be decrypted.
  virtual ByteSource& Open(const ArchiveFile& file, uint64_t start, uint64_t available,
                           std::optional<ArchiveRange>& range) = 0;
  // After decoding, with the source Open gave: checks what the encryption proves.
  virtual void Finish(ByteSource& source) { (void)source; }
};

// The layer for the member's encryption; `entry` gives the traditional encryption's check byte.
std::unique_ptr<MemberEncryption> EncryptionFor(const MemberInfo& member, const EntryRecord& entry, Prompts& prompts,
                                                const std::string& shown);

}  // namespace pkunzip
