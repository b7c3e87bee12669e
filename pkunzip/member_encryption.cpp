/*
 * Turns a member's stored bytes into the plain bytes its decoder reads, by the kind of encryption
 * the entry states. EncryptionFor makes one object per member; its Open reads any encryption
 * header, asks for the password, sets up the caller's range over the data and returns that range
 * or a decrypting source on top of it. After decoding, the caller passes the same source to
 * Finish, where WinZip AES checks its authentication code. The objects and sources hold references
 * to one another and to the caller's entry, prompts and name, so all of these must outlive the
 * reading.
 */
#include "pkunzip/member_encryption.h"

#include <string.h>

#include <algorithm>

#include "pkunzip/failure.h"
#include "pkunzip/container/zip_layout.h"
#include "pkunzip/crypto/aes_encryption.h"
#include "pkunzip/crypto/strong_encryption.h"
#include "pkunzip/crypto/traditional_encryption.h"

namespace pkunzip {

// Ends in a throw, and the callers rely on it: code after a call takes the refused condition as
// ruled out. The closing words are added here, so "M" and "wrong password" become "M: wrong
// password; nothing restored".
void RefuseMember(const std::string& shown, const std::string& why) {
  throw Failure(exit_code::MemberRefused, shown + ": " + why + "; nothing restored");
}

namespace {

constexpr int kPasswordTries = 3;

// Decrypts what it reads, with a stream cipher.
template <typename Cipher>
class DecryptingSource : public ByteSource {
 public:
  DecryptingSource(ByteSource& in, Cipher& cipher) : in_(in), cipher_(cipher) {}
  size_t Read(unsigned char* buffer, size_t size) override {
    const size_t got = in_.Read(buffer, size);
    // Decrypts in place, and exactly the bytes that arrived: the cipher's state moves on with each
    // byte, so a short read must not push it further than the data.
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
  if (!prompts.HasTerminal()) RefuseMember(shown, "encrypted, and no terminal to ask for the password");
  // The loop has no condition of its own; it ends by returning on an accepted password or by a
  // refusal.
  for (int attempt = 1;; ++attempt) {
    std::string password = prompts.AskSecret((attempt == 1 ? "Password for " : "Wrong password. Password for ") +
                                             shown + ": ");
    // An empty answer gives up at once, whatever tries are left.
    if (password.empty()) RefuseMember(shown, "no password given");
    // `accepts` must set up its cipher within this call, because the password is wiped right after
    // it.
    const bool accepted = accepts(password);
    // Wiped before the result is looked at, so that accepted and rejected passwords are both
    // cleared; explicit_bzero is not optimized away as a plain memset could be.
    explicit_bzero(password.data(), password.size());
    if (accepted) return;
    if (attempt == kPasswordTries) RefuseMember(shown, "wrong password");
  }
}

// Not encrypted (or in a way refused before anything is read): the stored bytes as they are.
class NoEncryption : public MemberEncryption {
 public:
  ByteSource& Open(const ArchiveFile& file, uint64_t start, uint64_t available,
                   std::optional<ArchiveRange>& range) override {
    // When the sizes are lost, `available` reaches to the end of the file, and the caller works
    // out the data's real length from what the range has handed out.
    range.emplace(file, start, available);
    return *range;
  }
};

// The original stream cipher: a 12-byte header before the data, whose last byte checks
// the password.
class Traditional : public MemberEncryption {
 public:
  Traditional(const EntryRecord& entry, Prompts& prompts, const std::string& shown)
      : entry_(entry), prompts_(prompts), shown_(shown) {}
  // A single byte is checked, so the caller words later decoding and CRC failures to allow for a
  // wrong password.
  bool WrongPasswordPasses() const override { return true; }  // one time in 256
  ByteSource& Open(const ArchiveFile& file, uint64_t start, uint64_t available,
                   std::optional<ArchiveRange>& range) override {
    if (available < kTraditionalHeaderBytes) RefuseMember(shown_, "damaged entry (too short for its encryption header)");
    range.emplace(file, start, available);
    unsigned char header[kTraditionalHeaderBytes];
    // Read through the range and not from the file, so that the header counts as handed out: with
    // 500 bytes of data the range reports 512, the compressed size a descriptor states. It also
    // leaves the range at the first data byte.
    if (!ReadFully(*range, header, sizeof header)) RefuseMember(shown_, "archive truncated");
    // With a data descriptor the CRC was not known when the header was written.
    const auto checkByte = static_cast<uint8_t>((entry_.flags & zip::kDescriptorFlag) != 0 ? entry_.dosTime >> 8
                                                                                         : entry_.crc >> 24);
    AskPassword(prompts_, shown_, [&](const std::string& password) {
      unsigned char trial[kTraditionalHeaderBytes];
      // Each try works on a copy, so the header stays as read for the next password.
      memcpy(trial, header, sizeof trial);
      // A new cipher for each try, since a rejected one has already been moved on by the header.
      // The accepted one has taken in the 12 bytes and goes on with the data from there.
      cipher_.emplace(password);
      return cipher_->AcceptHeader(trial, checkByte);
    });
    source_.emplace(*range, *cipher_);
    return *source_;
  }

 private:
  const EntryRecord& entry_;
  Prompts& prompts_;
  const std::string& shown_;
  std::optional<TraditionalDecryption> cipher_;
  std::optional<DecryptingSource<TraditionalDecryption>> source_;
};

// WinZip AES: a salt and a password verifier before the data, an authentication code
// after it, which covers every stored byte.
class WinZipAes : public MemberEncryption {
 public:
  WinZipAes(uint8_t strength, Prompts& prompts, const std::string& shown)
      : strength_(strength), prompts_(prompts), shown_(shown) {}
  // The authentication code is found by counting back from the end of the stored bytes, so their
  // length must be known.
  bool NeedsStoredLength() const override { return true; }
  ByteSource& Open(const ArchiveFile& file, uint64_t start, uint64_t available,
                   std::optional<ArchiveRange>& range) override {
    const size_t saltBytes = AesSaltBytes(strength_);
    const uint64_t headerBytes = saltBytes + kAesVerifierBytes;
    // Also keeps the subtraction for the range below from wrapping around; a member with no data
    // between verifier and code just passes.
    if (available < headerBytes + kAesCodeBytes) RefuseMember(shown_, "damaged entry (too short for its encryption)");
    // Room for the longest salt, 16 bytes, and the verifier; with a shorter salt the verifier
    // follows it directly, at salt + saltBytes.
    unsigned char salt[16 + kAesVerifierBytes];
    if (file.ReadAt(start, salt, headerBytes) != headerBytes ||
        file.ReadAt(start + available - kAesCodeBytes, code_, kAesCodeBytes) != kAesCodeBytes) {
      RefuseMember(shown_, "archive truncated");
    }
    AskPassword(prompts_, shown_, [&](const std::string& password) {
      cipher_ = AesDecryption::Start(password, strength_, salt, salt + saltBytes);
      return cipher_ != nullptr;
    });
    // Leaves out both ends: 1628 stored bytes with a 16-byte salt, a 2-byte verifier and a 10-byte
    // code leave 1600 to decrypt.
    range.emplace(file, start + headerBytes, available - headerBytes - kAesCodeBytes);
    source_.emplace(*range, *cipher_);
    return *source_;
  }
  void Finish(ByteSource& source) override {
    unsigned char scrap[16 * 1024];
    // Reads through the decrypting source, not the range, so that the rest passes through the
    // cipher that computes the code. The plain bytes are thrown away.
    while (source.Read(scrap, sizeof scrap) != 0) {
    }  // the code covers every stored byte, also any the decoder left
    if (!cipher_->Authentic(code_)) RefuseMember(shown_, "damaged data (its authentication code does not match)");
  }

 private:
  uint8_t strength_;
  Prompts& prompts_;
  const std::string& shown_;
  unsigned char code_[kAesCodeBytes] = {};
  std::unique_ptr<AesDecryption> cipher_;
  std::optional<DecryptingSource<AesDecryption>> source_;
};

// Decrypts the strong encryption's CBC stream, a chunk of whole blocks at a time, and
// takes its padding off the last block.
class StrongDecryptingSource : public ByteSource {
 public:
  // `length` must be a whole number of blocks and not zero, which Strong::Open checks first.
  StrongDecryptingSource(ByteSource& in, uint64_t length, StrongDecryption& cipher, const std::string& shown)
      : in_(in), left_(length), cipher_(cipher), shown_(shown) {}
  size_t Read(unsigned char* buffer, size_t size) override {
    // Refills once the chunk is used up. If the last block is all padding, the refill leaves
    // nothing to give, and the 0 returned is the true end, as nothing is left to read either.
    if (at_ == end_ && left_ > 0) Refill();
    const size_t n = std::min(size, end_ - at_);
    memcpy(buffer, chunk_ + at_, n);
    at_ += n;
    return n;
  }

 private:
  void Refill() {
    // 40000 bytes come as 16384, 16384 and 7232, each a multiple of a 16-byte block. A partial
    // block could not be decrypted.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left_, sizeof chunk_));  // whole blocks both
    if (!ReadFully(in_, chunk_, n)) RefuseMember(shown_, "archive truncated");
    cipher_.Decrypt(chunk_, n);
    left_ -= n;
    at_ = 0;
    end_ = n;
    // Padding can be told from data only at the very end. There, 5 bytes of padding in a last
    // chunk of 7232 leave 7227 to hand on.
    if (left_ == 0) {
      const size_t block = cipher_.BlockBytes();
      const auto padding = StrongPadding(chunk_ + n - block, block);
      if (!padding) RefuseMember(shown_, "damaged data (its encryption's padding is wrong)");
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

// The format's own strong encryption: a decryption header before the data, which names
// the algorithm and checks the password, and whole blocks of data.
class Strong : public MemberEncryption {
 public:
  Strong(Prompts& prompts, const std::string& shown) : prompts_(prompts), shown_(shown) {}
  // The padding is in the last block, which only the stored length can locate.
  bool NeedsStoredLength() const override { return true; }
  ByteSource& Open(const ArchiveFile& file, uint64_t start, uint64_t available,
                   std::optional<ArchiveRange>& range) override {
    // The header's length is not known yet, so as much as the largest one could take is read, or
    // the whole member if that is shorter.
    std::string header(static_cast<size_t>(std::min<uint64_t>(available, kLargestStrongHeaderBytes)), '\0');
    if (file.ReadAt(start, reinterpret_cast<unsigned char*>(header.data()), header.size()) != header.size()) {
      RefuseMember(shown_, "archive truncated");
    }
    const StrongHeaderReading reading = ReadStrongHeader(header);
    if (!reading.header) RefuseMember(shown_, reading.problem);
    const uint64_t encrypted = available - reading.header->headerBytes;
    if (encrypted == 0 || encrypted % reading.header->algorithm.blockBytes != 0) {
      RefuseMember(shown_, "damaged entry (its encrypted data is no whole number of blocks)");
    }
    AskPassword(prompts_, shown_, [&](const std::string& password) {
      cipher_ = StrongDecryption::Start(password, *reading.header);
      return cipher_ != nullptr;
    });
    range.emplace(file, start + reading.header->headerBytes, encrypted);
    // The source gets the length as well as the range, because it must know which block is the
    // last.
    source_.emplace(*range, encrypted, *cipher_, shown_);
    return *source_;
  }

 private:
  Prompts& prompts_;
  const std::string& shown_;
  std::unique_ptr<StrongDecryption> cipher_;
  std::optional<StrongDecryptingSource> source_;
};

}  // namespace

// The returned object keeps references to `entry`, `prompts` and `shown`, or to those of them its
// kind needs. Traditional takes the entry for its flags, time and CRC, from which the check byte
// is made.
std::unique_ptr<MemberEncryption> EncryptionFor(const MemberInfo& member, const EntryRecord& entry, Prompts& prompts,
                                                const std::string& shown) {
  switch (member.encryption) {
    case Encryption::None:
    case Encryption::Unsupported: break;
    case Encryption::Traditional: return std::make_unique<Traditional>(entry, prompts, shown);
    case Encryption::Aes: return std::make_unique<WinZipAes>(member.aesStrength, prompts, shown);
    case Encryption::Strong: return std::make_unique<Strong>(prompts, shown);
  }
  return std::make_unique<NoEncryption>();
}

}  // namespace pkunzip
