#include "pkunzip/member_decoding.h"

#include <libdeflate.h>

#include <memory>
#include <optional>
#include <string.h>

#include "pkunzip/container/member_data.h"
#include "pkunzip/crypto/aes_encryption.h"
#include "pkunzip/crypto/strong_encryption.h"
#include "pkunzip/decoders/decoders.h"
#include "pkunzip/failure.h"
#include "pkunzip/member_encryption.h"

namespace pkunzip {

namespace {

[[noreturn]] void Refuse(const std::string& shown, const std::string& why) { RefuseMember(shown, why); }

// Counts and checksums what the decoder hands on, and stops it at the declared size.
class CheckingSink : public ByteSink {
 public:
  CheckingSink(ByteSink& out, std::optional<uint64_t> declared, const std::string& shown)
      : out_(out), declared_(declared), shown_(shown) {}
  void Write(const unsigned char* data, size_t size) override {
    if (declared_ && size > *declared_ - written_) {
      Refuse(shown_, "damaged entry (more data than its declared size)");
    }
    crc_ = libdeflate_crc32(crc_, data, size);
    written_ += size;
    out_.Write(data, size);
  }
  uint64_t Written() const { return written_; }
  uint32_t Crc() const { return crc_; }

 private:
  ByteSink& out_;
  std::optional<uint64_t> declared_;
  const std::string& shown_;
  uint32_t crc_ = 0;
  uint64_t written_ = 0;
};

std::string DecodeFailure(const DecodeResult& result, bool wrongPasswordPasses) {
  const std::string detail = result.detail.empty() ? "" : " (" + result.detail + ")";
  if (result.status == DecodeStatus::Unsupported) return result.detail;
  // A wrong password that passed the encryption's check looks like this.
  return wrongPasswordPasses ? "damaged data, or a wrong password" + detail : "damaged compressed data" + detail;
}

}  // namespace

std::string UnrestorableReason(const MemberInfo& member) {
  switch (member.kind) {
    case MemberKind::File:
    case MemberKind::SymbolicLink: break;
    case MemberKind::Directory: return "a folder entry, not a file";
    case MemberKind::Special: return "not a regular file; not restored";
  }
  if (member.encryption == Encryption::Unsupported) return "its encryption method is not supported; not restored";
  if (member.encryption == Encryption::Strong && member.strongAlgorithm &&
      StrongAlgorithmOf(*member.strongAlgorithm).keyBytes == 0) {
    const std::string name = NameOf(StrongAlgorithmOf(*member.strongAlgorithm));
    return "its encryption (" + name + ") is not supported; not restored";
  }
  if (member.encryption == Encryption::Aes && AesSaltBytes(member.aesStrength) == 0) {
    return "AES encryption of unknown strength " + std::to_string(member.aesStrength) + " is not supported; not restored";
  }
  if (!MethodSupported(member.method)) {
    return UnsupportedMethodLine(member.method) + "; not restored";
  }
  return {};
}

namespace {

DecodedMember DecodeFromArchive(const Archive& archive, const EntryRecord& entry, const MemberInfo& stated,
                                Prompts& prompts, ByteSink& out, const std::string& shown) {
  const ArchiveFile& file = archive.File();
  const DataPlace place = LocateMemberData(file, entry, shown);
  // An empty file is proven by its entry's size and CRC alone.
  if (place.empty) return {};
  MemberInfo member = stated;
  if (place.method) member.method = *place.method;
  if (place.size) member.size = *place.size;
  if (place.crc) member.crc = *place.crc;
  const std::unique_ptr<MemberEncryption> encryption = EncryptionFor(member, entry, prompts, shown);
  if (!place.length && (member.method == method::Stored || encryption->NeedsStoredLength())) {
    Refuse(shown, "its sizes are lost, and its data has no end mark of its own");
  }
  const uint64_t available = place.length.value_or(file.Size() - place.start);
  std::optional<ArchiveRange> range;
  ByteSource& source = encryption->Open(file, place.start, available, range);

  const std::optional<uint64_t> declared = place.length ? std::optional<uint64_t>(member.size) : std::nullopt;
  CheckingSink checked(out, declared, shown);
  DecodeRequest request;
  request.method = member.method;
  request.flags = member.flags;
  request.size = declared;
  const DecodeResult result = Decode(request, source, checked);
  if (result.status != DecodeStatus::Done) Refuse(shown, DecodeFailure(result, encryption->WrongPasswordPasses()));

  uint64_t size = member.size;
  uint32_t crc = member.crc;
  if (!place.length) {
    // The sizes and CRC follow the data; it ends where the decoder stopped reading
    // (the range starts with the data, a traditional encryption header included).
    const uint64_t stored = range->Handed() - result.unusedInput;
    const auto descriptor = ReadDataDescriptor(file, place.start + stored, stored);
    if (!descriptor) Refuse(shown, "damaged entry (no data descriptor after its data)");
    size = descriptor->size;
    crc = descriptor->crc;
  }
  encryption->Finish(source);
  if (member.crcRecorded && checked.Crc() != crc) {
    Refuse(shown, encryption->WrongPasswordPasses() ? "wrong password or damaged data (CRC error)"
                                                    : "damaged data (CRC error)");
  }
  DecodedMember decoded{checked.Written(), std::nullopt};
  if (checked.Written() != size) {
    // Data that ends by its method's own mark, or stored data that is as long as its
    // compressed size says, and has the stated CRC-32 is whole: only the stated size is
    // wrong.
    const bool storedWhole = member.method == method::Stored && member.encryption == Encryption::None &&
                             place.length && checked.Written() == *place.length;
    if (!member.crcRecorded || !(MethodEndsByItself(member.method, member.flags) || storedWhole)) {
      Refuse(shown, "damaged entry (less data than its declared size)");
    }
    decoded.wrongStatedSize = size;
  }
  return decoded;
}

}  // namespace

DecodedMember DecodeMember(const Archive& archive, const EntryRecord& entry, const MemberInfo& stated,
                           Prompts& prompts, ByteSink& out, const std::string& shown) {
  // Where the container is asked for the member's data and reads it: its errors as
  // the program reports them.
  try {
    return DecodeFromArchive(archive, entry, stated, prompts, out, shown);
  } catch (const ArchiveError& error) {
    throw FailureOf(error);
  }
}

}  // namespace pkunzip
