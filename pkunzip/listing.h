#pragma once
// Writing the member list for the program.

#include <cstdint>
#include <string>

#include "pkunzip/container/archive.h"
#include "pkunzip/container/directory_index.h"

namespace pkunzip {

enum class ListedAs {
  Member,
  Folder,    // a folder entry: not a member to restore
  Nameless,  // nothing left of its name to restore under, or only blanks
};

// How the entry shows in the list. For a member, `line` gets its listed form, before
// its twins are told apart (ListedTwins). The restore asks this of entries as the
// listing does, so the two agree on every line.
ListedAs ListedFormOf(const EntryNameFields& entry, std::string& line);
// The same, with the stored name the line was made of, for a reader that goes on to
// the member's other forms.
ListedAs ListedFormOf(const EntryNameFields& entry, std::string& line, StoredName& stored);

// The member list ("list.txt" content): every member's listed name and CR LF, in
// archive order, folder entries left out, every line naming one member (ListedTwins);
// `memberCount` gets their number. Members without a name (nothing left of it to
// restore under, or only blanks, which the program drops from a line) are left out
// too: the program would show a blank line and could not ask for it; `namelessCount`,
// when given, gets their number.
std::string MemberListOf(const Archive& archive, uint64_t& memberCount,
                         uint64_t* namelessCount = nullptr);

// Writes `list` into `listName` (a plain name, code page 437) in the folder
// `folderFd`, replacing a file of that name in any letter case. The list appears
// whole or not at all. Throws Failure.
void WriteMemberList(const std::string& list, int folderFd, const std::string& listName);

// The two together, each line written as the directory is read: the list is never
// held whole, whatever the number of members. Same counts as MemberListOf. `index`,
// when given, is told every line (and every nameless entry's) as it is made.
void WriteMemberListOf(const Archive& archive, int folderFd, const std::string& listName, uint64_t& memberCount,
                       uint64_t& namelessCount, DirectoryIndexWriter* index = nullptr);

}  // namespace pkunzip
