#include "pkunzip/container/archive.h"

#include <sys/stat.h>

#include <utility>

#include "pkunzip/decoders/decoders.h"
#include "pkunzip/container/entry_times.h"
#include "pkunzip/container/extra_fields.h"
#include "pkunzip/decoders/little_endian.h"
#include "pkunzip/container/zip_layout.h"

namespace pkunzip {

namespace {

// The WinZip AES field: vendor version (1 for AE-1, 2 for AE-2), "AE", the strength
// and the compression method inside the encryption.
void ReadAesField(const EntryRecord& entry, MemberInfo& info) {
  const auto field = FindExtraField(entry.extra, extra_id::WinZipAes);
  if (!field || field->size() < 7 || field->substr(2, 2) != "AE") {
    info.encryption = Encryption::Unsupported;
    return;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(field->data());
  info.encryption = Encryption::Aes;
  info.aesStrength = p[4];
  info.method = Get16(p + 5);
  // AE-2 leaves the CRC out (it would tell about the plain text); the code checks the data.
  info.crcRecorded = Get16(p) != 2;
}

}  // namespace

Attributes AttributesFrom(uint8_t system, uint32_t attributes) {
  Attributes result;
  // The low byte holds the DOS attributes for most writers, Unix ones included.
  result.readOnly = (attributes & 0x01) != 0;
  if ((attributes & 0x10) != 0) result.kind = MemberKind::Directory;
  if (system == zip::kUnixHost) {
    const auto mode = static_cast<mode_t>(attributes >> 16);
    switch (mode & S_IFMT) {
      case 0: break;
      case S_IFREG: result.kind = MemberKind::File; break;
      // zip reading its standard input from a pipe gives the member the pipe's mode:
      // the data is an ordinary file's.
      case S_IFIFO: result.kind = MemberKind::File; break;
      case S_IFDIR: result.kind = MemberKind::Directory; break;
      case S_IFLNK: result.kind = MemberKind::SymbolicLink; break;
      default: result.kind = MemberKind::Special; break;
    }
    // Only the permission bits: set-user-ID and the like are never restored.
    if ((mode & 0777) != 0) {
      result.permissions = mode & 0777;
      result.readOnly = false;
    }
  }
  return result;
}

bool IsFolderEntry(const EntryNameFields& entry, std::string_view storedName) {
  // The separators are ASCII in both encodings: the stored bytes show a folder entry.
  return IsDirectoryName(storedName) ||
         AttributesFrom(static_cast<uint8_t>(entry.madeBy >> 8), entry.externalAttributes).kind ==
             MemberKind::Directory;
}

MemberInfo DescribeEntry(const EntryRecord& entry) {
  const StoredName stored = StoredNameOf(entry);
  return DescribeEntry(entry, NameFromEntry(stored.bytes, stored.utf8));
}

MemberInfo DescribeEntry(const EntryRecord& entry, MemberName name) {
  MemberInfo info;
  info.index = entry.index;
  info.name = std::move(name);
  const Attributes attributes = AttributesFrom(static_cast<uint8_t>(entry.madeBy >> 8), entry.externalAttributes);
  info.kind = IsDirectoryName(info.name.host) ? MemberKind::Directory : attributes.kind;
  info.permissions = attributes.permissions;
  info.readOnly = attributes.readOnly;
  info.method = entry.method;
  info.flags = entry.flags;
  info.size = entry.size;
  info.compressedSize = entry.compressedSize;
  info.crc = entry.crc;
  info.modified = ModificationTime(entry);
  if ((entry.flags & zip::kStrongEncryptionFlag) != 0 && (entry.flags & zip::kEncryptedFlag) == 0) {
    info.encryption = Encryption::Unsupported;  // the flag means nothing without the encrypted one
  } else if ((entry.flags & zip::kStrongEncryptionFlag) != 0) {
    info.encryption = Encryption::Strong;
    // Format (2), algorithm (2), bit length, flags, and recipients' data.
    const auto field = FindExtraField(entry.extra, extra_id::StrongEncryption);
    if (field && field->size() >= 4) {
      info.strongAlgorithm = Get16(reinterpret_cast<const unsigned char*>(field->data()) + 2);
    }
  } else if (entry.method == method::Aes) {
    ReadAesField(entry, info);
  } else if ((entry.flags & zip::kEncryptedFlag) != 0) {
    info.encryption = Encryption::Traditional;
  }
  return info;
}

Archive::Archive(const std::filesystem::path& hostPath, std::string displayName, bool identify)
    : file_(hostPath, std::move(displayName)) {
  if (identify && file_.Size() >= kLeastIndexedDirectoryBytes) openedAs_ = KeptIdentityOf(file_.Fd());
  directory_.emplace(file_);
}

Archive::Archive(const std::filesystem::path& hostPath, std::string displayName, std::vector<EntryRecord> records)
    : file_(hostPath, std::move(displayName)), records_(std::move(records)) {
  for (size_t index = 0; index < records_.size(); ++index) records_[index].index = index;
}

Archive::Archive(const std::filesystem::path& hostPath, std::string displayName, KeptMembers kept)
    : file_(hostPath, std::move(displayName)), kept_(std::move(kept)) {}

Archive::Archive(const std::filesystem::path& hostPath, std::string displayName, FewEntries)
    : file_(hostPath, std::move(displayName)), picked_(true) {}

void Archive::Pick(std::vector<EntryRecord> records, size_t count) {
  records_ = std::move(records);
  pickedCount_ = count;
}

const EntryRecord& Archive::RecordAt(size_t index) const {
  if (!picked_) return records_[index];
  for (const EntryRecord& record : records_) {
    if (record.index == index) return record;
  }
  // Whoever opened it for a few entries asks only for those.
  file_.Fail(ArchiveProblem::Changed, "the archive changed while it was read (an entry is not where it was)");
}

}  // namespace pkunzip
