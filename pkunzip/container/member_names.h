#pragma once
// A member's name, all in one place: which bytes of its entry are its name and in
// which encoding, its three forms -- as stored in the archive, as listed for the
// program (code page 437, one line of "list.txt") and as a path on the host (UTF-8) --,
// the rule for which members a requested name restores, and the path it lands on
// inside the current folder.
//
// Which bytes of an entry are its name, and in which encoding, in this order:
// - the UTF-8 flag (bit 11) on a name that is well-formed UTF-8;
// - an Info-ZIP Unicode path field (0x7075) whose CRC matches the stored name;
// - a name written on a host other than DOS, OS/2 or Windows (Unix, macOS and the
//   rest record no code page and write the bytes the file system has, today UTF-8)
//   that is well-formed UTF-8 and not plain ASCII;
// - code page 437, what DOS and Windows writers store, otherwise.
// Either way the name ends at its first NUL byte, if it holds one.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

struct MemberName {
  // Code page 437 bytes: an old DOS name as stored, a UTF-8 name converted, "?" for
  // a character without a code page 437 form and for the bytes that would break a
  // line of the list (CR, LF, Ctrl-Z) or vanish from it (NUL).
  std::string listed;
  // The real name in UTF-8 (an old DOS name decoded from code page 437), with the
  // archive's own separators ("/" or "\").
  std::string host;
};

// The name from its stored bytes and whether they are UTF-8 (see StoredNameOf).
MemberName NameFromEntry(std::string_view stored, bool utf8);
// Only the listed form, appended to `list`.
void AppendListedName(std::string& list, std::string_view stored, bool utf8);
// Only the host form. With AppendListedName each form is made once, where a reader
// needs only one of them or has the listed line already.
std::string HostNameOf(std::string_view stored, bool utf8);

// Directory entries end in a separator; they are not members to restore.
bool IsDirectoryName(std::string_view name);

// Case-insensitive (code page 437 pairs), "/" and "\" alike, trailing blanks not
// counted (the program drops them from the list). "?" is no wildcard here: it matches
// only a "?" stand-in of the listed name.
bool NamesMatch(std::string_view request, std::string_view listed);
// What NamesMatch compares of a character: "\\" for both separators, else its case-folded form.
uint8_t MatchByte(char ch);
bool NamesEqualExactly(std::string_view request, std::string_view listed);

struct Candidate {
  size_t index;      // archive order
  MemberName name;
};

// Which members a request restores. All members whose listed name matches; if some
// match byte for byte (case included), only those. Of members that land on the same
// file (LandingPath) only the last in the archive counts (a later copy supersedes an earlier one).
// Members whose host paths differ -- "?" stand-ins of different real names, or case
// twins asked for in a third spelling -- are each restored under their own name.
// Result in archive order.
std::vector<Candidate> ChooseMembers(std::string_view request, const std::vector<Candidate>& members);

// Where a member lands below the current folder, as Info-ZIP unzip has it: "." and
// empty parts are dropped ("./a//b" is "a/b"), and so are the parts that would lead
// outside -- leading separators, a drive letter, ".." parts -- which the user is told
// about. Nothing when the name holds a NUL byte (it would cut the name short on the
// host: another file than the one named).
struct RestorePath {
  std::vector<std::string> components;  // the folders, then the file; empty when nothing is left
  bool unsafePartsDropped = false;
};
std::optional<RestorePath> RestorePathOf(std::string_view hostName);
// Whether nothing of the name is left once those parts are dropped ("", "./", "..",
// "C:"): no file to restore it as. Cheap enough to ask of every name in a listing.
bool LandsNowhere(std::string_view hostName);
// The components joined with "/": the one spelling of the file a member lands on.
std::string LandingPath(std::string_view hostName);
// The same of a path RestorePathOf has already made.
std::string LandingPathOf(const RestorePath& path);

// A name fit for one line of a message: control characters become "?", so no
// archive can send escape sequences to the terminal.
std::string Printable(std::string_view utf8);

}  // namespace pkunzip
