/*
 * Opens a ZIP archive through libzip and translates its entries into the program's own member
 * descriptions. The constructor turns away folders and special files, then acquires the handle
 * that the other methods read from and the destructor releases. Entries are addressed by an index
 * from 0 up to Count. Names, attributes and libzip's statistics are read separately and joined in
 * Info. What cannot be opened or described is reported as a Failure whose text starts with the
 * display name.
 */
#include "pkunzip/archive.h"

#include <sys/stat.h>

#include "pkunzip/failure.h"

namespace pkunzip {

namespace {

std::string OpenFailure(int zipError, const std::string& archive) {
  switch (zipError) {
    case ZIP_ER_NOENT:
      return archive + ": no such file";
    case ZIP_ER_NOZIP:
      return archive + ": not a ZIP archive, or a damaged or truncated one";
    case ZIP_ER_INCONS:
      return archive + ": damaged ZIP archive";
    case ZIP_ER_MULTIDISK:
      return archive + ": archives split over several disks are not supported";
    case ZIP_ER_MEMORY:
      return archive + ": out of memory";
    default: {
      zip_error_t error;
      zip_error_init_with_code(&error, zipError);
      // The message belongs to the error object, so it is copied into text before zip_error_fini
      // releases it.
      std::string text = archive + ": cannot read the archive: " + zip_error_strerror(&error);
      zip_error_fini(&error);
      return text;
    }
  }
}

// If libzip cannot supply the attributes, the entry counts as an ordinary file without recorded
// permissions; this is not treated as damage.
Attributes ReadAttributes(zip_t* zip, uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(zip, index, 0, &system, &attributes) != 0) return {};
  return AttributesFrom(system, attributes);
}

}  // namespace

// Unix writers keep the file mode in the upper 16 bits. For example, 0x81A40000 gives mode
// 0100644: a regular file with permissions 0644. For other systems just the low byte counts.
Attributes AttributesFrom(uint8_t system, uint32_t attributes) {
  Attributes result;
  // The low byte holds the DOS attributes for most writers, Unix ones included.
  result.readOnly = (attributes & 0x01) != 0;
  if ((attributes & 0x10) != 0) result.kind = MemberKind::Directory;
  // A file type in the mode overrides the DOS directory bit; a type of 0 leaves the kind found
  // above.
  if (system == ZIP_OPSYS_UNIX) {
    const auto mode = static_cast<mode_t>(attributes >> 16);
    switch (mode & S_IFMT) {
      case 0: break;
      case S_IFREG: result.kind = MemberKind::File; break;
      case S_IFDIR: result.kind = MemberKind::Directory; break;
      case S_IFLNK: result.kind = MemberKind::SymbolicLink; break;
      default: result.kind = MemberKind::Special; break;
    }
    // Only the permission bits: set-user-ID and the like are never restored.
    if ((mode & 0777) != 0) {
      result.permissions = mode & 0777;
      // Recorded permissions already say who may write, so they replace the DOS flag. With no
      // permission bits set, the flag stays.
      result.readOnly = false;
    }
  }
  return result;
}

Archive::Archive(const std::filesystem::path& hostPath, std::string displayName)
    : hostPath_(hostPath), displayName_(std::move(displayName)) {
  // The error-code overload keeps status from throwing. A path that is missing or cannot be
  // examined goes on to zip_open, whose error code then selects the message.
  std::error_code ignored;
  const auto type = std::filesystem::status(hostPath, ignored).type();
  if (type == std::filesystem::file_type::directory) {
    throw Failure(exit_code::BadArchive, displayName_ + ": is a folder, not a ZIP archive");
  }
  // A device or a pipe could block the read for ever.
  if (!ignored && type != std::filesystem::file_type::regular && type != std::filesystem::file_type::not_found) {
    throw Failure(exit_code::BadArchive, displayName_ + ": not a ZIP archive (not an ordinary file)");
  }
  int zipError = 0;
  // No consistency check: it doubles the opening time and refuses whole archives
  // for a duplicate name.
  zip_ = zip_open(hostPath.c_str(), ZIP_RDONLY, &zipError);
  // A constructor that throws gets no destructor call; here that leaks nothing, as there is no
  // handle yet.
  if (zip_ == nullptr) throw Failure(exit_code::BadArchive, OpenFailure(zipError, displayName_));
}

Archive::~Archive() {
  // Closes the archive without writing anything back, unlike zip_close, which would save changes.
  if (zip_ != nullptr) zip_discard(zip_);
}

uint64_t Archive::Count() const {
  const zip_int64_t count = zip_get_num_entries(zip_, 0);
  // libzip reports failure as a negative count; converted directly, it would become a huge
  // unsigned number and send loops far past the end.
  return count < 0 ? 0 : static_cast<uint64_t>(count);
}

// Fetches the name twice: as the stored bytes, and decoded to UTF-8 by the rules of the ZIP
// format. Messages count entries from 1, hence the index plus one.
MemberName Archive::NameOf(uint64_t index) const {
  const char* raw = zip_get_name(zip_, index, ZIP_FL_ENC_RAW);
  const char* strict = raw == nullptr ? nullptr : zip_get_name(zip_, index, ZIP_FL_ENC_STRICT);
  if (raw == nullptr || strict == nullptr) {
    throw Failure(exit_code::BadArchive,
                  displayName_ + ": damaged ZIP archive (entry " + std::to_string(index + 1) + ")");
  }
  return NameFromArchive(raw, strict);
}

// A directory shows either by its name or by its attributes. An unreadable name does not throw
// here, unlike in NameOf; the attributes then decide.
bool Archive::IsDirectory(uint64_t index) const {
  const char* raw = zip_get_name(zip_, index, ZIP_FL_ENC_RAW);
  if (raw != nullptr && IsDirectoryName(raw)) return true;
  return ReadAttributes(zip_, index).kind == MemberKind::Directory;
}

MemberInfo Archive::Info(uint64_t index) const {
  MemberInfo info;
  info.index = index;
  info.name = NameOf(index);
  zip_stat_t stat;
  zip_stat_init(&stat);
  // The size is required, so an entry without it is refused. The other fields are taken over only
  // when their valid bit is set and otherwise keep the defaults of MemberInfo.
  if (zip_stat_index(zip_, index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) {
    throw Failure(exit_code::BadArchive, displayName_ + ": damaged ZIP archive");
  }
  info.size = stat.size;
  if (stat.valid & ZIP_STAT_CRC) info.crc = stat.crc;
  if (stat.valid & ZIP_STAT_COMP_METHOD) info.method = static_cast<int32_t>(stat.comp_method);
  if (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) info.encryption = stat.encryption_method;
  if (stat.valid & ZIP_STAT_MTIME) info.modified = stat.mtime;

  const Attributes attributes = ReadAttributes(zip_, index);
  // A directory name outweighs the attributes, so such an entry is a directory even if its mode
  // says regular file.
  info.kind = IsDirectoryName(info.name.host) ? MemberKind::Directory : attributes.kind;
  info.permissions = attributes.permissions;
  info.readOnly = attributes.readOnly;
  return info;
}

// The four reduce levels share one name. An unlisted number appears as it is: 97 becomes "method
// 97".
std::string MethodName(int32_t method) {
  switch (method) {
    case ZIP_CM_STORE: return "stored";
    case ZIP_CM_SHRINK: return "shrink";
    case ZIP_CM_REDUCE_1:
    case ZIP_CM_REDUCE_2:
    case ZIP_CM_REDUCE_3:
    case ZIP_CM_REDUCE_4: return "reduce";
    case ZIP_CM_IMPLODE: return "implode";
    case ZIP_CM_DEFLATE: return "deflate";
    case ZIP_CM_DEFLATE64: return "deflate64";
    case ZIP_CM_BZIP2: return "bzip2";
    case ZIP_CM_LZMA: return "LZMA";
    case ZIP_CM_LZMA2: return "LZMA2";
    case ZIP_CM_XZ: return "XZ";
    case 93: return "zstd";
    case ZIP_CM_PPMD: return "PPMd";
    default: return "method " + std::to_string(method);
  }
}

}  // namespace pkunzip
