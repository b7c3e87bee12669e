/*
 * Reads the central directory of a ZIP archive and hands its entries, in stored order, to a
 * callback. FindDirectory searches the end of the file for the end record, which tells where the
 * directory lies and how many entries it has. ReadCentralDirectory then loads the directory into
 * one buffer and walks it, checking each entry's bounds, name and extra fields before the visit.
 * ListCentralDirectory builds the text of the member list on top of that walk. Damage found on the
 * way is thrown as a BadArchive failure that names the archive.
 */
#include "pkunzip/central_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "pkunzip/archive.h"
#include "pkunzip/failure.h"
#include "pkunzip/member_names.h"

namespace pkunzip {

namespace {

// Signatures are written as Get32 yields them: the file bytes 50 4B 05 06 ("PK", 5, 6) give 4B50
// and 0605, together 0x06054B50.
constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kZip64EndSignature = 0x06064B50;
constexpr uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr uint32_t kEntrySignature = 0x02014B50;
// These sizes cover only the fixed part of each record; names, extra fields and comments come on
// top.
constexpr size_t kEndBytes = 22;
constexpr size_t kZip64LocatorBytes = 20;
constexpr size_t kZip64EndBytes = 56;
constexpr size_t kEntryBytes = 46;
constexpr uint16_t kUnicodePathExtra = 0x7075;
constexpr uint16_t kUtf8Flag = 0x0800;

// Putting values together byte by byte works at any address and on any host byte order; records in
// the buffer are not aligned.
uint16_t Get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const unsigned char* p) { return Get16(p) | (static_cast<uint32_t>(Get16(p + 2)) << 16); }
// The upper half must be widened before the shift, as shifting a 32-bit value by 32 is undefined.
uint64_t Get64(const unsigned char* p) { return Get32(p) | (static_cast<uint64_t>(Get32(p + 4)) << 32); }

class File {
 public:
  File(const std::filesystem::path& path, const std::string& shown) : shown_(shown) {
    // O_NONBLOCK lets the open of a pipe without a writer return at once, so that the file type
    // check below is reached.
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
      // Copied first, because building the message may change errno.
      const int error = errno;
      if (error == ENOENT) throw Failure(exit_code::BadArchive, shown + ": no such file");
      throw Failure(exit_code::BadArchive, shown + ": cannot open: " + std::strerror(error));
    }
    struct stat info;
    if (fstat(fd_, &info) != 0) Fail("cannot read the archive");
    if (S_ISDIR(info.st_mode)) throw Failure(exit_code::BadArchive, shown + ": is a folder, not a ZIP archive");
    // A device or a pipe could block the read for ever.
    if (!S_ISREG(info.st_mode)) {
      throw Failure(exit_code::BadArchive, shown + ": not a ZIP archive (not an ordinary file)");
    }
    size_ = static_cast<uint64_t>(info.st_size);
  }
  ~File() { close(fd_); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  uint64_t Size() const { return size_; }
  std::vector<unsigned char> Read(uint64_t offset, uint64_t length) const {
    // Comparing with what is left avoids offset + length, which could wrap for values taken from
    // the archive. With a size of 100 and an offset of 90, a length of 20 exceeds the remaining
    // 10. The offset is tested first so that the subtraction cannot wrap either.
    if (offset > size_ || length > size_ - offset) Fail("damaged ZIP archive");
    std::vector<unsigned char> bytes(length);
    size_t done = 0;
    while (done < length) {
      const ssize_t n = pread(fd_, bytes.data() + done, length - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      // A result of 0 means the file has become shorter since its size was taken; without this the
      // loop would never end.
      if (n <= 0) Fail("cannot read the archive");
      done += static_cast<size_t>(n);
    }
    return bytes;
  }
  [[noreturn]] void Fail(const std::string& what) const { throw Failure(exit_code::BadArchive, shown_ + ": " + what); }

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
  std::string shown_;
};

struct DirectoryPlace {
  uint64_t entries = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
};

// The end record nearest the end of the file (it may be followed by a comment), and
// its zip64 record when it has one.
DirectoryPlace FindDirectory(const File& file) {
  const char* notZip = "not a ZIP archive, or a damaged or truncated one";
  if (file.Size() < kEndBytes) file.Fail(notZip);
  // A comment's length is a 16-bit field, so the end record starts within the last 22 + 65,535 =
  // 65,557 bytes.
  const uint64_t tailBytes = std::min<uint64_t>(file.Size(), kEndBytes + 0xFFFF);
  const uint64_t tailStart = file.Size() - tailBytes;
  const std::vector<unsigned char> tail = file.Read(tailStart, tailBytes);
  // The test comes before the decrement, so the first position tried is tail.size() - 22 and the
  // last is 0. A file of exactly 22 bytes starts at 1 and tries position 0 once.
  for (size_t at = tail.size() - kEndBytes + 1; at-- > 0;) {
    const unsigned char* end = tail.data() + at;
    if (Get32(end) != kEndSignature) continue;
    if (Get16(end + 4) != 0 || Get16(end + 6) != 0 || Get16(end + 8) != Get16(end + 10)) {
      file.Fail("archives split over several disks are not supported");
    }
    // The record holds the size at 12 before the offset at 16, while DirectoryPlace takes the
    // offset first; the zip64 record below has the same order, at 40 and 48.
    DirectoryPlace place{Get16(end + 10), Get32(end + 16), Get32(end + 12)};
    const uint64_t endOffset = tailStart + at;
    // The zip64 locator, when there is one, stands directly in front of the end record. If its
    // signature is not there, the values read above stand.
    if (endOffset >= kZip64LocatorBytes) {
      const auto locator = file.Read(endOffset - kZip64LocatorBytes, kZip64LocatorBytes);
      if (Get32(locator.data()) == kZip64LocatorSignature) {
        const auto record = file.Read(Get64(locator.data() + 8), kZip64EndBytes);
        if (Get32(record.data()) != kZip64EndSignature) file.Fail("damaged ZIP archive");
        place = DirectoryPlace{Get64(record.data() + 32), Get64(record.data() + 48), Get64(record.data() + 40)};
      }
    }
    if (place.offset > file.Size() || place.size > file.Size() - place.offset) file.Fail("damaged ZIP archive");
    return place;
  }
  file.Fail(notZip);
}

// A name with the UTF-8 flag must hold well-formed sequences and no control
// characters but tab, CR and LF: the restoring run refuses the archive otherwise.
bool AcceptableUtf8(std::string_view name) {
  for (size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<uint8_t>(name[i]);
    if ((byte > 31 && byte < 128) || byte == '\t' || byte == '\r' || byte == '\n') continue;
    // The lead byte tells how many bytes follow. A stray continuation byte or a control character
    // gives 0 and is refused.
    size_t more = (byte & 0xE0) == 0xC0 ? 1 : (byte & 0xF0) == 0xE0 ? 2 : (byte & 0xF8) == 0xF0 ? 3 : 0;
    // Refuses a sequence cut off by the end of the name: for the two bytes E2 95, `more` is 2 and
    // 0 + 2 reaches the size.
    if (more == 0 || i + more >= name.size()) return false;
    for (size_t j = 1; j <= more; ++j) {
      if ((static_cast<uint8_t>(name[i + j]) & 0xC0) != 0x80) return false;
    }
    i += more;
  }
  return true;
}

uint32_t Crc32(std::string_view bytes) {
  // Built on the first call and kept for later ones.
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (const char ch : bytes) crc = table[(crc ^ static_cast<uint8_t>(ch)) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// Walks the extra fields: false when they are malformed (the restoring run refuses
// such an archive; fewer than four zero bytes of padding at the end are allowed).
// `utf8` gets the name an Info-ZIP Unicode path field gives, when the field belongs
// to this name.
bool ReadExtraFields(std::string_view extra, std::string_view rawName, std::optional<std::string_view>& utf8) {
  while (extra.size() >= 4) {
    const auto* p = reinterpret_cast<const unsigned char*>(extra.data());
    const uint16_t id = Get16(p);
    const uint16_t length = Get16(p + 2);
    if (length > extra.size() - 4) return false;
    const std::string_view field = extra.substr(4, length);
    // The field holds a version byte, the CRC of the name it was made for, then the UTF-8 name
    // from byte 5. When the CRC differs from that of `rawName`, the field belongs to another name
    // and is passed over, not taken as damage.
    if (id == kUnicodePathExtra && !utf8 && field.size() >= 5 && field[0] == 1 &&
        Get32(reinterpret_cast<const unsigned char*>(field.data()) + 1) == Crc32(rawName) &&
        AcceptableUtf8(field.substr(5))) {
      utf8 = field.substr(5);
    }
    extra.remove_prefix(4 + length);
  }
  for (const char padding : extra) {
    if (padding != 0) return false;
  }
  return true;
}

}  // namespace

void ReadCentralDirectory(const std::filesystem::path& hostPath, const std::string& displayName,
                          const std::function<void(const DirectoryEntry&)>& visit) {
  const File file(hostPath, displayName);
  const DirectoryPlace place = FindDirectory(file);
  const std::vector<unsigned char> directory = file.Read(place.offset, place.size);
  size_t at = 0;
  for (uint64_t entry = 0; entry < place.entries; ++entry) {
    // `at` never exceeds the directory's size, as each step was checked against the bytes left, so
    // this subtraction cannot wrap.
    if (directory.size() - at < kEntryBytes || Get32(directory.data() + at) != kEntrySignature) {
      file.Fail("damaged ZIP archive");
    }
    const unsigned char* header = directory.data() + at;
    const uint16_t flags = Get16(header + 8);
    const uint16_t nameBytes = Get16(header + 28);
    const uint16_t extraBytes = Get16(header + 30);
    const uint16_t commentBytes = Get16(header + 32);
    const size_t entryBytes = kEntryBytes + nameBytes + extraBytes + commentBytes;
    // Must come before the views below are made, since they trust these lengths.
    if (directory.size() - at < entryBytes) file.Fail("damaged ZIP archive");
    const std::string_view raw(reinterpret_cast<const char*>(header + kEntryBytes), nameBytes);
    const std::string_view extra(raw.data() + nameBytes, extraBytes);

    const bool flaggedUtf8 = (flags & kUtf8Flag) != 0;
    if (flaggedUtf8 && !AcceptableUtf8(raw)) file.Fail("damaged ZIP archive");
    // A Unicode path field that belongs to the name wins, flag or no flag.
    std::optional<std::string_view> unicode;
    if (!ReadExtraFields(extra, raw, unicode)) file.Fail("damaged ZIP archive");
    const std::string_view stored = unicode ? *unicode : raw;
    // The separators are ASCII in both encodings: the stored bytes show a folder entry.
    const bool folder = IsDirectoryName(stored) ||
                        AttributesFrom(static_cast<uint8_t>(Get16(header + 4) >> 8), Get32(header + 38)).kind ==
                            MemberKind::Directory;
    // `stored` points into `directory`, which lives only until this function returns. Entries are
    // visited as they are checked, so a visitor may have seen several before a later one throws.
    visit(DirectoryEntry{entry, stored, unicode || flaggedUtf8, folder});
    at += entryBytes;
  }
}

std::string ListCentralDirectory(const std::filesystem::path& hostPath, const std::string& displayName,
                                 uint64_t& memberCount) {
  std::string list;
  memberCount = 0;
  ReadCentralDirectory(hostPath, displayName, [&](const DirectoryEntry& entry) {
    // Folders are neither listed nor counted, so an archive of folders alone gives an empty list
    // and a count of 0.
    if (entry.folder) return;
    AppendListedName(list, entry.stored, entry.utf8);
    list += "\r\n";
    ++memberCount;
  });
  return list;
}

}  // namespace pkunzip
