// Encrypted members written by the writers that make them, decrypted and decoded
// here and compared byte for byte with what the peers restore.

#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>

#include "pkunzip/crypto/aes_encryption.h"
#include "pkunzip/codec_test_support.h"
#include "pkunzip/decoders/test_byte_streams.h"
#include "pkunzip/decoders/decoders.h"
#include "pkunzip/crypto/traditional_encryption.h"

namespace pkunzip {
namespace {

// Bit 3 of the member's flags says that the CRC and sizes follow the data. The writer then has no
// CRC yet when it makes the encryption header, which changes the check byte in OpenTraditional.
constexpr uint16_t kDataDescriptorFlag = 1 << 3;
const std::string kPassword = "Backup 1994!";

// Both commands run in the same scratch folder: write must leave archive.zip there and restore
// must fill out/. The traditional cases leave aeVersion at 0, and their test does not read it.
struct Case {
  const char* what;
  std::vector<std::string> write;    // run in a folder holding member.bin
  const char* member;                // its name in the archive
  std::vector<std::string> restore;  // the peer that restores it into out/
  uint8_t aeVersion = 0;             // the AE version the writer is known to choose
};

const std::vector<std::string> kUnzip = {"unzip", "-q", "-P", kPassword, "archive.zip", "-d", "out"};
const std::vector<std::string> k7z = {"7z", "x", "-p" + kPassword, "-oout", "-bso0", "archive.zip"};

std::vector<std::string> Plus(std::vector<std::string> argv, std::initializer_list<std::string> more) {
  argv.insert(argv.end(), more);
  return argv;
}

// What the peer restores, and the member as the archive holds it.
struct Written {
  std::string restored;
  test::StoredMember member;
};

// The order matters: the content has to exist before the writer runs, and the archive before the
// peer does. The peer's output is the reference, so a member counts as right when both readers
// agree on it.
Written Write(const Case& c, size_t contentBytes) {
  test::ScratchFolder folder;
  test::WriteFile(folder / "member.bin", test::MixedContent(contentBytes));
  test::RunTool(c.write, folder.Path());
  test::RunTool(c.restore, folder.Path());
  return {test::ReadFile(folder / "out" / (std::string(c.member) == "-" ? "-" : c.member)),
          test::ReadStoredMember(folder / "archive.zip", c.member)};
}

// Decrypts in uneven pieces, as a reader's buffers may cut the data.
template <class Decrypt>
void InPieces(std::string& data, size_t from, size_t to, Decrypt decrypt) {
  // The pieces grow as 1, 10, 73, 514, 3601 and so on, with the last one cut to what is left. They
  // rarely end on a cipher block, so a decryptor that loses its place between calls gives wrong
  // bytes.
  size_t piece = 1;
  for (size_t at = from; at < to; at += piece, piece = piece * 7 + 3) {
    decrypt(reinterpret_cast<unsigned char*>(data.data()) + at, std::min(piece, to - at));
  }
}

// The method is passed apart from the member because an AES member names its real compression
// method in the extra field, not in its own method field.
std::optional<std::string> DecodeAs(uint16_t methodNumber, const test::StoredMember& member, const std::string& data) {
  test::StringSource source(data);
  test::StringSink sink;
  const DecodeResult result = Decode({methodNumber, member.flags, member.size}, source, sink);
  if (result.status != DecodeStatus::Done) return std::nullopt;
  return sink.text;
}

// The member decoded, or nothing when the password is refused.
std::optional<std::string> OpenTraditional(const test::StoredMember& member, const std::string& password) {
  // Decryption works in place, so it runs on a copy; the caller tries the same member again with
  // other passwords.
  std::string data = member.data;
  if (data.size() < kTraditionalHeaderBytes) return std::nullopt;
  TraditionalDecryption decryption(password);
  // The check byte is the high byte of the DOS time when a data descriptor follows, otherwise the
  // high byte of the CRC: a CRC of 0xA1B2C3D4 gives 0xA1.
  const uint8_t check = static_cast<uint8_t>(member.flags & kDataDescriptorFlag ? member.dosTime >> 8 : member.crc >> 24);
  if (!decryption.AcceptHeader(reinterpret_cast<unsigned char*>(data.data()), check)) return std::nullopt;
  // AcceptHeader has already run the keys over the header, so the data must follow directly with
  // the same object. Starting at any other byte would put the key stream out of step.
  InPieces(data, kTraditionalHeaderBytes, data.size(),
           [&](unsigned char* piece, size_t size) { decryption.Decrypt(piece, size); });
  auto decoded = DecodeAs(member.method, member, data.substr(kTraditionalHeaderBytes));
  // A wrong password passes the check byte once in 256 tries; the CRC catches it.
  if (decoded && crc32(0, reinterpret_cast<const Bytef*>(decoded->data()), static_cast<uInt>(decoded->size())) != member.crc) {
    return std::nullopt;
  }
  return decoded;
}

TEST(TraditionalEncryption, MembersOfEveryWriterDecryptAsPeersRestoreThem) {
  const Case cases[] = {
      {"zip -P", {"zip", "-q", "-P", kPassword, "archive.zip", "member.bin"}, "member.bin", kUnzip},
      {"zip -P from a pipe (data descriptor: the check byte is the time's)",
       {"sh", "-c", "zip -q -P '" + kPassword + "' archive.zip - < member.bin"},
       "-",
       kUnzip},
      {"7z ZipCrypto", Plus({"7z", "a", "-tzip", "-mem=ZipCrypto", "-p" + kPassword, "-bso0"}, {"archive.zip", "member.bin"}),
       "member.bin", kUnzip},
      {"bsdtar zipcrypt",
       {"bsdtar", "--options", "zip:encryption=zipcrypt", "--passphrase", kPassword, "--format", "zip", "-cf",
        "archive.zip", "member.bin"},
       "member.bin",
       kUnzip},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Written written = Write(c, 300'000);
    // Checked first, so that a peer that restored too little stops the case here instead of
    // serving as the reference.
    ASSERT_EQ(written.restored.size(), 300'000u);
    const auto opened = OpenTraditional(written.member, kPassword);
    ASSERT_TRUE(opened.has_value());
    // Compared as a bool, so that a mismatch does not print two strings of 300,000 bytes.
    EXPECT_TRUE(*opened == written.restored);
    // Near misses and extremes: one letter in the other case, the last character missing, no
    // password at all, and a single letter.
    for (const std::string wrong : {"backup 1994!", "Backup 1994", "", "x"}) {
      EXPECT_FALSE(OpenTraditional(written.member, wrong).has_value()) << "password " << wrong;
    }
  }
}

struct AesField {
  uint8_t version = 0, strength = 0;
  uint16_t method = 0;
};

// Walks the extra field's records, each a 2-byte id, a 2-byte size and then its data. Counted from
// the record's start, the AES record has its version at 4, a vendor mark at 6, the strength at 8
// and the compression method at 9.
AesField ReadAesField(const std::string& extra) {
  for (size_t at = 0; at + 4 <= extra.size();) {
    const uint32_t id = test::LittleEndian(extra, at, 2), size = test::LittleEndian(extra, at + 2, 2);
    if (id == 0x9901 && size >= 7) {
      return {static_cast<uint8_t>(test::LittleEndian(extra, at + 4, 2)), static_cast<uint8_t>(extra[at + 8]),
              static_cast<uint16_t>(test::LittleEndian(extra, at + 9, 2))};
    }
    // The size leaves out the 4 bytes of id and size: a record at 0 with size 5 puts the next one
    // at 9.
    at += 4 + size;
  }
  throw std::runtime_error("no AES field");
}

enum class AesOutcome { Refused, NotAuthentic, Opened };

// The stored data is salt, verifier, encrypted bytes and authentication code, in that order.
// Refused means that Start turned the password down; NotAuthentic means that the code did not
// match after all the data had been decrypted.
AesOutcome OpenAes(const test::StoredMember& member, const std::string& password, std::string* decoded = nullptr) {
  const AesField field = ReadAesField(member.extra);
  const size_t saltBytes = AesSaltBytes(field.strength);
  std::string data = member.data;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  auto decryption = AesDecryption::Start(password, field.strength, bytes, bytes + saltBytes);
  if (!decryption) return AesOutcome::Refused;
  const size_t from = saltBytes + kAesVerifierBytes, to = data.size() - kAesCodeBytes;
  // The whole range must pass through before Authentic is asked, since the code covers all the
  // encrypted bytes.
  InPieces(data, from, to, [&](unsigned char* piece, size_t size) { decryption->Decrypt(piece, size); });
  const auto* code = reinterpret_cast<const unsigned char*>(data.data()) + to;
  // Asked twice: a look at the code leaves it as it was.
  if (!decryption->Authentic(code) || !decryption->Authentic(code)) return AesOutcome::NotAuthentic;
  // Set only once the code has matched. A decoding failure becomes a text that differs from the
  // restored content, so the caller's comparison reports it.
  if (decoded != nullptr) *decoded = DecodeAs(field.method, member, data.substr(from, to - from)).value_or("undecodable");
  return AesOutcome::Opened;
}

TEST(AesEncryption, MembersOfEveryWriterDecryptAsPeersRestoreThem) {
  const auto sevenZip = [](const std::string& how) {
    return Plus({"7z", "a", "-tzip", "-mem=" + how, "-p" + kPassword, "-bso0"}, {"archive.zip", "member.bin"});
  };
  const auto bsdtar = [](const std::string& how) {
    return std::vector<std::string>{"bsdtar", "--options", "zip:encryption=" + how, "--passphrase", kPassword,
                                    "--format", "zip", "-cf", "archive.zip", "member.bin"};
  };
  // 7-Zip writes AE-2 (no CRC) always; bsdtar AE-1 for all but tiny members.
  const std::pair<Case, size_t> cases[] = {
      {{"7z AES128", sevenZip("AES128"), "member.bin", k7z, 2}, 300'000},
      {{"7z AES192", sevenZip("AES192"), "member.bin", k7z, 2}, 300'000},
      {{"7z AES256", sevenZip("AES256"), "member.bin", k7z, 2}, 300'000},
      {{"bsdtar aes128, AE-1", bsdtar("aes128"), "member.bin", k7z, 1}, 300'000},
      {{"bsdtar aes256, AE-1", bsdtar("aes256"), "member.bin", k7z, 1}, 300'000},
      {{"bsdtar aes256 of a tiny member, AE-2", bsdtar("aes256"), "member.bin", k7z, 2}, 10},
  };
  for (const auto& [c, contentBytes] : cases) {
    SCOPED_TRACE(c.what);
    const Written written = Write(c, contentBytes);
    ASSERT_EQ(written.restored.size(), contentBytes);
    // Makes sure that the writer chose the AE version the case is named for; otherwise a case
    // could pass without covering it.
    ASSERT_EQ(ReadAesField(written.member.extra).version, c.aeVersion);
    std::string decoded;
    ASSERT_EQ(OpenAes(written.member, kPassword, &decoded), AesOutcome::Opened);
    EXPECT_TRUE(decoded == written.restored);
    for (const std::string wrong : {"backup 1994!", "Backup 1994", "", "x"}) {
      // The verifier lets one wrong password in 65,536 through; the code stops it.
      EXPECT_NE(OpenAes(written.member, wrong), AesOutcome::Opened) << "password " << wrong;
    }
    test::StoredMember changed = written.member;
    // Lands a third of the content's length into the encrypted bytes: 100,000 for the large
    // members, 3 for the one of 10 bytes. The compressed data must be longer than that, or the
    // change would hit the code instead.
    const size_t at = AesSaltBytes(ReadAesField(changed.extra).strength) + kAesVerifierBytes + contentBytes / 3;
    changed.data[at] = static_cast<char>(changed.data[at] ^ 0x01);
    // Salt and verifier are untouched, so the password is still accepted and only the
    // authentication code can notice the flipped bit.
    EXPECT_EQ(OpenAes(changed, kPassword), AesOutcome::NotAuthentic);
  }
}

TEST(AesEncryption, AnUnknownStrengthIsRefused) {
  const unsigned char salt[16] = {}, verifier[2] = {};
  // Strengths 1 to 3 stand for AES-128, AES-192 and AES-256, so 4 is the first one outside. It has
  // no salt length, and Start gives a null pointer for it.
  EXPECT_EQ(AesSaltBytes(4), 0u);
  EXPECT_EQ(AesDecryption::Start(kPassword, 4, salt, verifier), nullptr);
}

}  // namespace
}  // namespace pkunzip
