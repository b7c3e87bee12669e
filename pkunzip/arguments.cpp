/*
 * Turns the words of a command line into one Command value and holds the fixed texts for usage,
 * help and version. ParseArguments tells the forms apart by the number of arguments first and the
 * option word second; a line that fits no form gives an empty result. The two options that stand
 * alone are compared as they arrive. For the other forms each argument becomes code page 437
 * before it is checked or stored, so the checks see the very bytes the command carries.
 */
#include "pkunzip/arguments.h"

#include "platform/cp437.h"

namespace pkunzip {

// The header declares these three texts extern; without that, a const at namespace scope would be
// private to this file and uses elsewhere would not link.
const char* const kUsage = "usage: pkunzip ARCHIVE -@LISTFILE  or  pkunzip ARCHIVE MEMBER -d";

// ARCPICK_VERSION must expand to a string literal, as the compiler joins the adjacent literals
// into one.
const char* const kVersion = "pkunzip " ARCPICK_VERSION " (ARCPICK)";

// The raw string ends at the first closing parenthesis followed directly by a quote, so the text
// may hold backslashes and quotes but not that pair.
const char* const kHelp =
    R"(usage: pkunzip ARCHIVE -@LISTFILE
       pkunzip ARCHIVE MEMBER -d [-partial]
       pkunzip --help | --version

Lists and restores members of a ZIP archive; ARCPICK runs it for both.

  ARCHIVE     a DOS path (A:\BACKUP.ZIP; the drives' folders set by
              ARCPICK_DRIVE_A ... ARCPICK_DRIVE_Z; names found whatever their
              case) or a path on this machine; with ? or * in its last name,
              the first file that matches. In a shell, quote backslashes:
              'A:\BACKUP.ZIP'
  -@LISTFILE  write every member name into LISTFILE (a plain name in the
              current folder), one per line, CR LF, in archive order, folders
              left out
  MEMBER -d   restore MEMBER into the current folder, with its folders, its
              time and its permission bits. MEMBER is a name as listed, \ or /
              between folders, found whatever its case. Given directly (not by
              ARCPICK), it may be a DOS pattern when no member has that very
              name: * and ? match within one name, a pattern without \ or /
              matches the last name of members in every folder, and every
              member that matches is restored
  -partial    with -d: when MEMBER's data fails its check, keep what could be
              read as MEMBER.partial (never under the member's own name)
  --help      this help
  --version   the version

Questions, asked on the terminal:
  NAME exists. Replace it? (y/n)  y replaces the file once the new one is whole
                                  and correct; any other key keeps yours
  Password for NAME:              typed without echo; three tries
Without a terminal, existing files are kept and encrypted members are refused.
Run by ARCPICK, a failure waits for "Press any key to continue." so that its
message stays on ARCPICK's screen until read; used directly, it never waits.

Exit codes:
  0  done
  1  usage
  2  archive missing, unreadable, not a ZIP archive, damaged or truncated
  3  no such member, or an archive with no files
  4  member refused (damaged data, unsupported method, unsafe name, link or
     special file, data overlapping another member's, no or wrong password)
  5  write failed (not enough space, disk full, permission denied)
  6  existing file kept
  7  out of memory

More in the manual page, man pkunzip.
)";

namespace {

// The list goes into the current folder and nowhere else, so its name holds no
// folder or drive part.
bool IsPlainName(const std::string& name) {
  // The colon keeps out a drive part such as C:list.txt, which holds no slash of either kind.
  return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/:") == std::string::npos;
}

}  // namespace

std::optional<Command> ParseArguments(const std::vector<std::string>& utf8Arguments) {
  if (utf8Arguments.size() == 1 && utf8Arguments[0] == "--help") return HelpCommand{};
  if (utf8Arguments.size() == 1 && utf8Arguments[0] == "--version") return VersionCommand{};

  std::vector<std::string> args;
  for (const auto& argument : utf8Arguments) args.push_back(platform::Utf8ToCp437(argument));

  // More than two characters means at least one follows -@, so a bare -@ fits no form.
  if (args.size() == 2 && args[1].size() > 2 && args[1].compare(0, 2, "-@") == 0) {
    std::string listFile = args[1].substr(2);
    if (args[0].empty() || !IsPlainName(listFile)) return std::nullopt;
    return ListCommand{args[0], listFile};
  }
  const bool partial = args.size() == 4 && (args[3] == "-partial" || args[3] == "-PARTIAL");
  // With three arguments the listing form no longer applies, so a member name may itself begin
  // with -@. A fourth argument other than the two spellings of -partial leaves `partial` false,
  // and the call is refused.
  if ((args.size() == 3 || partial) && (args[2] == "-d" || args[2] == "-D")) {
    if (args[0].empty() || args[1].empty()) return std::nullopt;
    return RestoreCommand{args[0], args[1], partial};
  }
  return std::nullopt;
}

}  // namespace pkunzip
