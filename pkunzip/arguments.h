#pragma once
// The command lines the unzip program serves:
//   pkunzip ARCHIVE -@LISTFILE      write every member name into LISTFILE
//   pkunzip ARCHIVE MEMBER -d       restore MEMBER into the current folder
//   pkunzip ARCHIVE MEMBER -d -partial
//                                   the same, and when MEMBER's data fails its check,
//                                   what could be read is kept as MEMBER.partial
//   pkunzip --help                  the full help
//   pkunzip --version               the version
// Arguments arrive as UTF-8 and are taken back to code page 437 here.

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pkunzip {

struct ListCommand {
  std::string archive;   // DOS path, code page 437
  std::string listFile;  // a plain name in the current folder, code page 437
};

struct RestoreCommand {
  std::string archive;  // DOS path, code page 437
  std::string member;   // the name as listed, code page 437
  bool keepPartial = false;
};

struct HelpCommand {};
struct VersionCommand {};

using Command = std::variant<ListCommand, RestoreCommand, HelpCommand, VersionCommand>;

// The arguments after the program name; nothing when they fit no form.
std::optional<Command> ParseArguments(const std::vector<std::string>& utf8Arguments);

// The one line a wrong call gets, the full help, the version line.
extern const char* const kUsage;
extern const char* const kHelp;
extern const char* const kVersion;

}  // namespace pkunzip
