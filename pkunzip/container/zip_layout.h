#pragma once
// The ZIP format's record signatures, fixed record sizes, general-purpose flags and
// other numbers, named once for every reader of the archive, and views of the fixed
// records that name their fields.

#include <cstddef>
#include <cstdint>

#include "pkunzip/decoders/little_endian.h"

namespace pkunzip::zip {

inline constexpr uint32_t kLocalSignature = 0x04034B50;
inline constexpr uint32_t kDescriptorSignature = 0x08074B50;
inline constexpr uint32_t kEntrySignature = 0x02014B50;
inline constexpr uint32_t kEndSignature = 0x06054B50;
inline constexpr uint32_t kZip64EndSignature = 0x06064B50;
inline constexpr uint32_t kZip64LocatorSignature = 0x07064B50;
inline constexpr uint32_t kDigitalSignatureSignature = 0x05054B50;  // after the directory's entries
inline constexpr uint32_t kArchiveExtraDataSignature = 0x08064B50;  // before the directory (strong encryption)

inline constexpr size_t kLocalHeaderBytes = 30;
inline constexpr size_t kEntryBytes = 46;  // a directory entry's fixed part
inline constexpr size_t kEndBytes = 22;    // the end record without its comment
inline constexpr size_t kZip64LocatorBytes = 20;
inline constexpr size_t kZip64EndBytes = 56;  // the zip64 end record without its extensible data
inline constexpr size_t kLongestComment = 0xFFFF;
inline constexpr uint64_t kLongestDescriptorBytes = 24;  // signed, with zip64 sizes

inline constexpr uint16_t kEncryptedFlag = 0x0001;
inline constexpr uint16_t kDescriptorFlag = 0x0008;   // sizes and CRC follow the data
inline constexpr uint16_t kStrongEncryptionFlag = 0x0040;
inline constexpr uint16_t kUtf8Flag = 0x0800;
// Flag bits reserved by the format, which no writer sets: bytes that only happen to
// look like a header mostly have some of them.
inline constexpr uint16_t kReservedFlags = 0xD780;

// A 16- or 32-bit field that holds this leaves its value to the zip64 extra field or record.
inline constexpr uint16_t kMask16 = 0xFFFF;
inline constexpr uint32_t kMask32 = 0xFFFFFFFF;

// The highest "version needed to extract" the format has defined (6.3).
inline constexpr unsigned kHighestVersionNeeded = 63;
// The "made by" system (the high byte of the version made by) of Unix.
inline constexpr uint8_t kUnixHost = 3;

// A local header's fixed part, read where it stands (kLocalHeaderBytes at `at`).
struct LocalHeaderView {
  const unsigned char* at;
  uint32_t Signature() const { return Get32(at); }
  uint16_t VersionNeeded() const { return Get16(at + 4); }
  uint16_t Flags() const { return Get16(at + 6); }
  uint16_t Method() const { return Get16(at + 8); }
  uint16_t DosTime() const { return Get16(at + 10); }
  uint16_t DosDate() const { return Get16(at + 12); }
  uint32_t Crc() const { return Get32(at + 14); }
  uint32_t CompressedSize() const { return Get32(at + 18); }
  uint32_t Size() const { return Get32(at + 22); }
  uint16_t NameBytes() const { return Get16(at + 26); }
  uint16_t ExtraBytes() const { return Get16(at + 28); }
  // The whole header, name and extra field included: the data starts this far on.
  uint64_t HeaderBytes() const { return kLocalHeaderBytes + NameBytes() + ExtraBytes(); }
};

// A central directory entry's fixed part (kEntryBytes at `at`); the name, extra field
// and comment follow it in that order.
struct CentralHeaderView {
  const unsigned char* at;
  uint32_t Signature() const { return Get32(at); }
  uint16_t MadeBy() const { return Get16(at + 4); }
  uint16_t VersionNeeded() const { return Get16(at + 6); }
  uint16_t Flags() const { return Get16(at + 8); }
  uint16_t Method() const { return Get16(at + 10); }
  uint16_t DosTime() const { return Get16(at + 12); }
  uint16_t DosDate() const { return Get16(at + 14); }
  uint32_t Crc() const { return Get32(at + 16); }
  uint32_t CompressedSize() const { return Get32(at + 20); }
  uint32_t Size() const { return Get32(at + 24); }
  uint16_t NameBytes() const { return Get16(at + 28); }
  uint16_t ExtraBytes() const { return Get16(at + 30); }
  uint16_t CommentBytes() const { return Get16(at + 32); }
  uint16_t Disk() const { return Get16(at + 34); }
  uint16_t InternalAttributes() const { return Get16(at + 36); }
  uint32_t ExternalAttributes() const { return Get32(at + 38); }
  uint32_t LocalHeaderOffset() const { return Get32(at + 42); }
  // The whole entry, name, extra field and comment included.
  uint64_t EntryBytes() const { return kEntryBytes + NameBytes() + ExtraBytes() + CommentBytes(); }
  const char* Name() const { return reinterpret_cast<const char*>(at + kEntryBytes); }
  const char* Extra() const { return Name() + NameBytes(); }
  const char* Comment() const { return Extra() + ExtraBytes(); }
};

// The end of central directory record (kEndBytes at `at`, its comment following).
struct EndRecordView {
  const unsigned char* at;
  uint32_t Signature() const { return Get32(at); }
  uint16_t Disk() const { return Get16(at + 4); }
  uint16_t DirectoryDisk() const { return Get16(at + 6); }
  uint16_t EntriesHere() const { return Get16(at + 8); }
  uint16_t Entries() const { return Get16(at + 10); }
  uint32_t DirectorySize() const { return Get32(at + 12); }
  uint32_t DirectoryOffset() const { return Get32(at + 16); }
  uint16_t CommentBytes() const { return Get16(at + 20); }
};

// The zip64 end record's locator (kZip64LocatorBytes at `at`).
struct Zip64LocatorView {
  const unsigned char* at;
  uint32_t Signature() const { return Get32(at); }
  uint32_t RecordDisk() const { return Get32(at + 4); }  // the disk the zip64 end record is on
  uint64_t RecordOffset() const { return Get64(at + 8); }
  uint32_t Disks() const { return Get32(at + 16); }
};

// The zip64 end record's fixed part (kZip64EndBytes at `at`).
struct Zip64EndView {
  const unsigned char* at;
  uint32_t Signature() const { return Get32(at); }
  uint64_t RecordBytes() const { return Get64(at + 4); }  // what follows this field
  uint32_t Disk() const { return Get32(at + 16); }
  uint32_t DirectoryDisk() const { return Get32(at + 20); }
  uint64_t EntriesHere() const { return Get64(at + 24); }
  uint64_t Entries() const { return Get64(at + 32); }
  uint64_t DirectorySize() const { return Get64(at + 40); }
  uint64_t DirectoryOffset() const { return Get64(at + 48); }
};

}  // namespace pkunzip::zip
