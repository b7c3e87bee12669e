#pragma once
// A ZIP archive opened for reading: its entries as the central directory states them,
// and what each entry means -- its name, kind, time, permissions, method and
// encryption. Listing and restoring both read members through here, so they always
// agree on names.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "pkunzip/container/archive_file.h"
#include "pkunzip/container/central_directory.h"
#include "pkunzip/container/entry_record.h"
#include "pkunzip/container/kept_members.h"
#include "pkunzip/container/member_names.h"
#include "pkunzip/container/scan_cache.h"

namespace pkunzip {

enum class MemberKind { File, Directory, SymbolicLink, Special };

enum class Encryption {
  None,
  Traditional,  // the original ZIP stream cipher
  Aes,          // WinZip AES, AE-1 or AE-2
  Strong,       // the format's own strong encryption (flag bit 6)
  Unsupported,  // an AES entry without its field, the strong flag without the encrypted one
};

struct MemberInfo {
  uint64_t index = 0;
  MemberName name;
  MemberKind kind = MemberKind::File;
  uint16_t method = 0;  // the compression method; for AES the one inside the encryption
  uint16_t flags = 0;
  uint64_t size = 0;
  uint64_t compressedSize = 0;  // stored bytes, encryption header and code included
  uint32_t crc = 0;
  bool crcRecorded = true;      // false for AE-2, which stores no CRC
  Encryption encryption = Encryption::None;
  uint8_t aesStrength = 0;      // 1, 2, 3 for 128, 192, 256 bits
  // Strong encryption: the algorithm its 0x0017 field names, where there is one (the
  // decryption header before the data is what counts).
  std::optional<uint16_t> strongAlgorithm;
  std::optional<timespec> modified;
  // Permission bits where the archive records them (a Unix-made entry).
  std::optional<mode_t> permissions;
  bool readOnly = false;  // the DOS read-only attribute
};

struct Attributes {
  MemberKind kind = MemberKind::File;
  std::optional<mode_t> permissions;
  bool readOnly = false;
};

// What an entry's "made by" system and external attributes say.
Attributes AttributesFrom(uint8_t system, uint32_t externalAttributes);

// Whether the entry is a folder rather than a member to restore; `storedName` as
// StoredNameOf gives it.
bool IsFolderEntry(const EntryNameFields& entry, std::string_view storedName);

MemberInfo DescribeEntry(const EntryRecord& entry);
// The same, with the entry's name as the member lookup already made it from the entry.
MemberInfo DescribeEntry(const EntryRecord& entry, MemberName name);

class Archive {
 public:
  // `displayName` names the archive in messages. Throws ArchiveError. With `identify`,
  // the file's identity as kept files know it is taken before its directory is read,
  // when it is large enough for an index of its directory (directory_index.h).
  Archive(const std::filesystem::path& hostPath, std::string displayName, bool identify = false);
  // The same archive with its entries from elsewhere -- a scan of its local headers
  // when the central directory is lost -- in archive order.
  Archive(const std::filesystem::path& hostPath, std::string displayName, std::vector<EntryRecord> records);
  // The same, with the members an earlier listing of this very file chose.
  Archive(const std::filesystem::path& hostPath, std::string displayName, KeptMembers kept);
  // The same, opened for a few of its directory's entries, which Pick then gives (as an
  // index of the directory finds them): only those may be asked for.
  struct FewEntries {};
  Archive(const std::filesystem::path& hostPath, std::string displayName, FewEntries);
  // `records` keep their indices; `count` is the directory's.
  void Pick(std::vector<EntryRecord> records, size_t count);

  // The entries in archive order, numbered from 0.
  size_t Count() const {
    return directory_ ? directory_->Count() : kept_ ? kept_->Count() : picked_ ? pickedCount_ : records_.size();
  }
  EntryNameFields NameFields(size_t index) const {
    return directory_ ? directory_->NameFields(index) : kept_ ? kept_->NameFields(index) : NameFieldsOf(RecordAt(index));
  }
  EntryRecord Record(size_t index) const {
    return directory_ ? directory_->Record(index) : kept_ ? kept_->Record(index) : RecordAt(index);
  }
  EntrySpan SpanOf(size_t index) const {
    if (directory_) return directory_->SpanOf(index);
    if (kept_) return kept_->SpanOf(index);
    const EntryRecord& record = RecordAt(index);
    return {record.localHeaderOffset, record.compressedSize, record.disk};
  }
  const std::optional<KeptIdentity>& OpenedAs() const { return openedAs_; }
  // The central directory, when the entries come from one read whole.
  const CentralDirectory* Directory() const { return directory_ ? &*directory_ : nullptr; }
  // The members an earlier listing chose (or this one just did), when they are those.
  const KeptMembers* Kept() const { return kept_ ? &*kept_ : nullptr; }

  const ArchiveFile& File() const { return file_; }
  const std::string& DisplayName() const { return file_.Shown(); }

 private:
  ArchiveFile file_;
  std::optional<CentralDirectory> directory_;
  std::optional<KeptMembers> kept_;
  std::vector<EntryRecord> records_;  // when there is neither a directory nor a kept listing
  std::optional<KeptIdentity> openedAs_;
  bool picked_ = false;               // records_ are a few of the directory's entries
  size_t pickedCount_ = 0;

  const EntryRecord& RecordAt(size_t index) const;
};

}  // namespace pkunzip
