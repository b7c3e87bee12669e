#include "pkunzip/member_decoding.h"

#include <libdeflate.h>

#include <memory>
#include <optional>
#include <string.h>

#include "pkunzip/crypto/aes_encryption.h"
#include "pkunzip/decoders/decoders.h"
#include "pkunzip/container/failure.h"
#include "pkunzip/container/local_scan.h"
#include "pkunzip/container/member_data.h"
#include "pkunzip/crypto/strong_encryption.h"
#include "pkunzip/crypto/traditional_encryption.h"
#include "pkunzip/container/zip_layout.h"

namespace pkunzip {

namespace {

constexpr int kPasswordTries = 3;

[[noreturn]] void Refuse(const std::string& shown, const std::string& why) {
  throw Failure(exit_code::MemberRefused, shown + ": " + why + "; nothing restored");
}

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

// Decrypts what it reads, with either encryption.
template <typename Cipher>
class DecryptingSource : public ByteSource {
 public:
  DecryptingSource(ByteSource& in, Cipher& cipher) : in_(in), cipher_(cipher) {}
  size_t Read(unsigned char* buffer, size_t size) override {
    const size_t got = in_.Read(buffer, size);
    cipher_.Decrypt(buffer, got);
    return got;
  }

 private:
  ByteSource& in_;
  Cipher& cipher_;
};

// Asks for the password until `accepts` takes it, at most three times.
template <typename Accepts>
void AskPassword(Prompts& prompts, const std::string& shown, Accepts accepts) {
  if (!prompts.HasTerminal()) Refuse(shown, "encrypted, and no terminal to ask for the password");
  for (int attempt = 1;; ++attempt) {
    std::string password = prompts.AskSecret((attempt == 1 ? "Password for " : "Wrong password. Password for ") +
                                             shown + ": ");
    if (password.empty()) Refuse(shown, "no password given");
    const bool accepted = accepts(password);
    explicit_bzero(password.data(), password.size());
    if (accepted) return;
    if (attempt == kPasswordTries) Refuse(shown, "wrong password");
  }
}

std::string DecodeFailure(const DecodeResult& result, bool encrypted) {
  const std::string detail = result.detail.empty() ? "" : " (" + result.detail + ")";
  if (result.status == DecodeStatus::Unsupported) return result.detail;
  // A wrong password passes the traditional check one time in 256: then it looks like this.
  return encrypted ? "damaged data, or a wrong password" + detail : "damaged compressed data" + detail;
}

// Decrypts the strong encryption's CBC stream, a chunk of whole blocks at a time, and
// takes its padding off the last block.
class StrongDecryptingSource : public ByteSource {
 public:
  StrongDecryptingSource(ByteSource& in, uint64_t length, StrongDecryption& cipher, const std::string& shown)
      : in_(in), left_(length), cipher_(cipher), shown_(shown) {}
  size_t Read(unsigned char* buffer, size_t size) override {
    if (at_ == end_ && left_ > 0) Refill();
    const size_t n = std::min(size, end_ - at_);
    memcpy(buffer, chunk_ + at_, n);
    at_ += n;
    return n;
  }

 private:
  void Refill() {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left_, sizeof chunk_));  // whole blocks both
    if (!ReadFully(in_, chunk_, n)) Refuse(shown_, "archive truncated");
    cipher_.Decrypt(chunk_, n);
    left_ -= n;
    at_ = 0;
    end_ = n;
    if (left_ == 0) {
      const size_t block = cipher_.BlockBytes();
      const auto padding = StrongPadding(chunk_ + n - block, block);
      if (!padding) Refuse(shown_, "damaged data (its encryption's padding is wrong)");
      end_ -= *padding;
    }
  }

  ByteSource& in_;
  uint64_t left_;
  StrongDecryption& cipher_;
  const std::string& shown_;
  unsigned char chunk_[16 * 1024];
  size_t at_ = 0, end_ = 0;
};

void ReadAll(ByteSource& source) {
  unsigned char scrap[16 * 1024];
  while (source.Read(scrap, sizeof scrap) != 0) {
  }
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

DecodedMember DecodeMember(const Archive& archive, const EntryRecord& entry, const MemberInfo& stated,
                           Prompts& prompts, ByteSink& out, const std::string& shown) {
  const ArchiveFile& file = archive.File();
  const DataPlace place = LocateMemberData(file, entry, shown);
  // An empty file is proven by its entry's size and CRC alone.
  if (place.empty) return {};
  MemberInfo member = stated;
  if (place.method) member.method = *place.method;
  if (place.size) member.size = *place.size;
  if (place.crc) member.crc = *place.crc;
  if (!place.length && (member.method == method::Stored || member.encryption == Encryption::Aes ||
                        member.encryption == Encryption::Strong)) {
    Refuse(shown, "its sizes are lost, and its data has no end mark of its own");
  }
  const uint64_t available = place.length.value_or(file.Size() - place.start);
  std::optional<ArchiveRange> range;
  ByteSource* source = nullptr;
  std::optional<TraditionalDecryption> traditional;
  std::optional<DecryptingSource<TraditionalDecryption>> traditionalSource;
  std::unique_ptr<AesDecryption> aes;
  std::optional<DecryptingSource<AesDecryption>> aesSource;
  std::unique_ptr<StrongDecryption> strong;
  std::optional<StrongDecryptingSource> strongSource;
  unsigned char aesCode[kAesCodeBytes];
  uint64_t headerBytes = 0;

  switch (member.encryption) {
    case Encryption::None:
    case Encryption::Unsupported:
      range.emplace(file, place.start, available);
      source = &*range;
      break;
    case Encryption::Traditional: {
      if (available < kTraditionalHeaderBytes) Refuse(shown, "damaged entry (too short for its encryption header)");
      headerBytes = kTraditionalHeaderBytes;
      range.emplace(file, place.start, available);
      unsigned char header[kTraditionalHeaderBytes];
      if (!ReadFully(*range, header, sizeof header)) Refuse(shown, "archive truncated");
      // With a data descriptor the CRC was not known when the header was written.
      const auto checkByte = static_cast<uint8_t>((entry.flags & zip::kDescriptorFlag) != 0 ? entry.dosTime >> 8
                                                                                        : entry.crc >> 24);
      AskPassword(prompts, shown, [&](const std::string& password) {
        unsigned char trial[kTraditionalHeaderBytes];
        memcpy(trial, header, sizeof trial);
        traditional.emplace(password);
        return traditional->AcceptHeader(trial, checkByte);
      });
      traditionalSource.emplace(*range, *traditional);
      source = &*traditionalSource;
      break;
    }
    case Encryption::Aes: {
      const size_t saltBytes = AesSaltBytes(member.aesStrength);
      headerBytes = saltBytes + kAesVerifierBytes;
      if (available < headerBytes + kAesCodeBytes) Refuse(shown, "damaged entry (too short for its encryption)");
      unsigned char salt[16 + kAesVerifierBytes];
      if (file.ReadAt(place.start, salt, headerBytes) != headerBytes ||
          file.ReadAt(place.start + available - kAesCodeBytes, aesCode, kAesCodeBytes) != kAesCodeBytes) {
        Refuse(shown, "archive truncated");
      }
      AskPassword(prompts, shown, [&](const std::string& password) {
        aes = AesDecryption::Start(password, member.aesStrength, salt, salt + saltBytes);
        return aes != nullptr;
      });
      range.emplace(file, place.start + headerBytes, available - headerBytes - kAesCodeBytes);
      aesSource.emplace(*range, *aes);
      source = &*aesSource;
      break;
    }
    case Encryption::Strong: {
      std::string header(static_cast<size_t>(std::min<uint64_t>(available, kLargestStrongHeaderBytes)), '\0');
      if (file.ReadAt(place.start, reinterpret_cast<unsigned char*>(header.data()), header.size()) != header.size()) {
        Refuse(shown, "archive truncated");
      }
      const StrongHeaderReading reading = ReadStrongHeader(header);
      if (!reading.header) Refuse(shown, reading.problem);
      const uint64_t encrypted = available - reading.header->headerBytes;
      if (encrypted == 0 || encrypted % reading.header->algorithm.blockBytes != 0) {
        Refuse(shown, "damaged entry (its encrypted data is no whole number of blocks)");
      }
      AskPassword(prompts, shown, [&](const std::string& password) {
        strong = StrongDecryption::Start(password, *reading.header);
        return strong != nullptr;
      });
      range.emplace(file, place.start + reading.header->headerBytes, encrypted);
      strongSource.emplace(*range, encrypted, *strong, shown);
      source = &*strongSource;
      break;
    }
  }

  const std::optional<uint64_t> declared = place.length ? std::optional<uint64_t>(member.size) : std::nullopt;
  CheckingSink checked(out, declared, shown);
  DecodeRequest request;
  request.method = member.method;
  request.flags = member.flags;
  request.size = declared;
  const DecodeResult result = Decode(request, *source, checked);
  if (result.status != DecodeStatus::Done) {
    Refuse(shown, DecodeFailure(result, member.encryption == Encryption::Traditional));
  }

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
  if (aes) {
    ReadAll(*source);  // the code covers every stored byte, also any the decoder left
    if (!aes->Authentic(aesCode)) Refuse(shown, "damaged data (its authentication code does not match)");
  }
  if (member.crcRecorded && checked.Crc() != crc) {
    Refuse(shown, member.encryption == Encryption::Traditional ? "wrong password or damaged data (CRC error)"
                                                               : "damaged data (CRC error)");
  }
  DecodedMember decoded{checked.Written(), std::nullopt};
  if (checked.Written() != size) {
    // Data that ends by its method's own mark, or stored data that is as long as its
    // compressed size says, and has the stated CRC-32 is whole: only the stated size is
    // wrong.
    EntryRecord method;
    method.method = member.method;
    method.flags = member.flags;
    const bool storedWhole = member.method == method::Stored && member.encryption == Encryption::None &&
                             place.length && checked.Written() == *place.length;
    if (!member.crcRecorded || !(EndMarked(method) || storedWhole)) {
      Refuse(shown, "damaged entry (less data than its declared size)");
    }
    decoded.wrongStatedSize = size;
  }
  return decoded;
}

}  // namespace pkunzip
