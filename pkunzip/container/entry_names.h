#pragma once
// Which bytes of an entry are its name, and in which encoding. In this order:
// - the UTF-8 flag (bit 11) on a name that is well-formed UTF-8;
// - an Info-ZIP Unicode path field (0x7075) whose CRC matches the stored name;
// - a name written on a host other than DOS, OS/2 or Windows (Unix, macOS and the
//   rest record no code page and write the bytes the file system has, today UTF-8)
//   that is well-formed UTF-8 and not plain ASCII;
// - code page 437, what DOS and Windows writers store, otherwise.
// Either way the name ends at its first NUL byte, if it holds one.

#include <cstdint>
#include <string_view>

#include "pkunzip/container/entry_record.h"

namespace pkunzip {

// The fields of an entry that tell its name and whether it is a folder, as views:
// enough to search every entry of a directory without building a record of each.
struct EntryNameFields {
  std::string_view name;
  std::string_view extra;
  uint16_t flags = 0;
  uint16_t madeBy = 0;
  uint32_t externalAttributes = 0;
};

EntryNameFields NameFieldsOf(const EntryRecord& entry);

struct StoredName {
  std::string_view bytes;  // into the record
  bool utf8 = false;       // else code page 437
};

StoredName StoredNameOf(const EntryNameFields& entry);
inline StoredName StoredNameOf(const EntryRecord& entry) { return StoredNameOf(NameFieldsOf(entry)); }

bool WellFormedUtf8(std::string_view text);

}  // namespace pkunzip
