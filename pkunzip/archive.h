#pragma once
// A ZIP archive opened for reading with libzip: the central directory gives every
// member at once, so a damaged local header spoils only its own member.

#include <zip.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

#include "pkunzip/member_names.h"

namespace pkunzip {

enum class MemberKind { File, Directory, SymbolicLink, Special };

struct MemberInfo {
  uint64_t index = 0;
  MemberName name;
  MemberKind kind = MemberKind::File;
  uint64_t size = 0;
  std::optional<uint32_t> crc;  // the recorded CRC-32 of the data
  int32_t method = ZIP_CM_STORE;
  uint16_t encryption = ZIP_EM_NONE;
  std::optional<std::time_t> modified;
  // Permission bits where the archive records them (a Unix-made entry).
  std::optional<mode_t> permissions;
  bool readOnly = false;  // the DOS read-only attribute
};

struct Attributes {
  MemberKind kind = MemberKind::File;
  // Permission bits where the archive records them (a Unix-made entry).
  std::optional<mode_t> permissions;
  bool readOnly = false;  // the DOS read-only attribute
};

// What an entry's "made by" system and external attributes say.
Attributes AttributesFrom(uint8_t system, uint32_t externalAttributes);

class Archive {
 public:
  // `displayName` names the archive in messages. Throws Failure (BadArchive).
  Archive(const std::filesystem::path& hostPath, std::string displayName);
  ~Archive();
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  uint64_t Count() const;
  // Throws Failure when the central directory entry cannot be read.
  MemberName NameOf(uint64_t index) const;
  bool IsDirectory(uint64_t index) const;
  MemberInfo Info(uint64_t index) const;

  zip_t* Handle() const { return zip_; }
  const std::filesystem::path& HostPath() const { return hostPath_; }
  const std::string& DisplayName() const { return displayName_; }

 private:
  zip_t* zip_ = nullptr;
  std::filesystem::path hostPath_;
  std::string displayName_;
};

// "deflate", "LZMA", "method 14"...: for the message about an unsupported method.
std::string MethodName(int32_t method);

}  // namespace pkunzip
