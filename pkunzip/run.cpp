/*
 * Turns parsed arguments into one listing or restore, and its outcome into an exit code. Run
 * answers a usage error, help and version itself and hands the other commands to RunCommand, which
 * resolves the archive path before it opens the start folder. An exact member name is first tried
 * through the kept index; otherwise the archive is opened and either listed or restored from.
 * Errors travel up as exceptions, and Run turns Failure, ArchiveError and std::bad_alloc into a
 * line on `errors` and a code.
 */
#include "pkunzip/run.h"

#include <fcntl.h>
#include <unistd.h>

#include <variant>

#include "pkunzip/container/archive.h"
#include "pkunzip/container/directory_index.h"
#include "pkunzip/arguments.h"
#include "pkunzip/failure.h"
#include "pkunzip/host_folder.h"
#include "pkunzip/listing.h"
#include "pkunzip/container/member_names.h"
#include "pkunzip/member_patterns.h"
#include "pkunzip/container/recovery.h"
#include "pkunzip/restore.h"
#include "pkunzip/restore_by_index.h"
#include "platform/cp437.h"
#include "platform/dos/dos_files.h"
#include "platform/errors.h"

namespace pkunzip {

namespace {

constexpr const char* kPressAKey = "Press any key to continue.";

// Only a count of exactly one takes the singular: 0 gives "0 members", 1 gives "1 member".
std::string Members(uint64_t count) { return std::to_string(count) + (count == 1 ? " member" : " members"); }

std::filesystem::path ResolveArchive(const std::string& dosPath, const std::string& startFolder,
                                     const std::string& shown) {
  try {
    platform::DosFiles files(platform::DosFiles::DriveMapFromEnvironment(startFolder), startFolder);
    // A pattern takes the first ordinary file it matches, as find-first gives it.
    return files.ResolveFirstMatch(dosPath, 0);
  } catch (const platform::DosError& error) {
    // A missing file and a missing folder give the same message; other DOS errors keep their own
    // text. Both ways end in BadArchive.
    if (error.Number() == platform::error::FileNotFound || error.Number() == platform::error::PathNotFound) {
      throw Failure(exit_code::BadArchive, shown + ": no such file");
    }
    throw Failure(exit_code::BadArchive, shown + ": " + platform::ErrorMessage(error.Number()));
  }
}

// A member asked for with a pattern: a member of that very name first, as DOS did.
int RestorePattern(const Archive& archive, const RestoreCommand& restore, int rootFd, Prompts& prompts,
                   std::ostream& report, std::ostream& errors) {
  try {
    return RestoreRequested(archive, restore.member, rootFd, prompts, report, errors, restore.keepPartial);
  } catch (const Failure& notFound) {
    // Only a member that was not found leads on to the pattern; a failure of another kind, such as
    // one while restoring a member that does exist, must keep its own code. When the pattern
    // matches nothing either, the bare throw passes on this same first failure.
    if (notFound.ExitCode() != exit_code::MemberNotFound) throw;
    const std::vector<Candidate> chosen = MembersMatchingPattern(archive, restore.member);
    if (chosen.empty()) throw;
    return RestoreChosen(archive, chosen, rootFd, prompts, report, errors, restore.keepPartial);
  }
}

int RunCommand(const Command& command, const std::string& startFolder, Prompts& prompts, std::ostream& report,
               std::ostream& errors, Caller caller) {
  // std::get throws on a variant holding another type, so a command that is not a list must be a
  // restore here. Run keeps to this by answering help and version before the call.
  const std::string& dosArchive = std::holds_alternative<ListCommand>(command)
                                      ? std::get<ListCommand>(command).archive
                                      : std::get<RestoreCommand>(command).archive;
  const std::string shownArchive = Printable(platform::Cp437ToUtf8(dosArchive));
  const std::filesystem::path archivePath = ResolveArchive(dosArchive, startFolder, shownArchive);

  FolderHandle root(open(startFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.Fd() < 0) throw Failure(exit_code::WriteFailed, "cannot open the current folder");

  const auto* list = std::get_if<ListCommand>(&command);
  const auto* restore = std::get_if<RestoreCommand>(&command);
  // Wildcards count only for a user's run. From ARCPICK the name is taken literally, so a member
  // whose name looks like a pattern is still restored by that exact name.
  const bool pattern = restore != nullptr && caller == Caller::User && IsMemberPattern(restore->member);
  // A member named exactly, by the index a listing kept: the directory is not read.
  if (restore != nullptr && !pattern) {
    // The condition tests whether there is a result, not its value, so an exit code of zero also
    // returns here. An empty result falls through to opening the archive.
    if (const std::optional<int> exitCode = RestoreByIndex(archivePath, shownArchive, restore->member, root.Fd(),
                                                           prompts, report, errors, restore->keepPartial)) {
      return *exitCode;
    }
  }

  // Both runs read the archive the same way: they fail for the same reason and agree on names.
  const OpenedArchive opened = OpenArchive(archivePath, shownArchive, list != nullptr);
  const Archive& archive = *opened.archive;
  if (list != nullptr) {
    uint64_t memberCount = 0;
    uint64_t namelessCount = 0;
    // Kept for the restores that follow, of an archive opened by its sound directory.
    DirectoryIndexWriter index(archive);
    // Both counts are filled in by this call, so the messages below must come after it.
    WriteMemberListOf(archive, root.Fd(), list->listFile, memberCount, namelessCount,
                      index.Wanted() ? &index : nullptr);
    // Reached only when the list was written without an exception.
    index.Keep();
    if (opened.damaged) report << shownArchive << ": damaged archive; " << Members(memberCount) << " recovered\n";
    const std::string leftOut = namelessCount == 0 ? ""
                                : " (" + Members(namelessCount) + " without a name left out)";
    // The list has been written by now even though the run fails. With no named members and 3
    // nameless ones the message ends "the archive holds no files (3 members without a name left
    // out)".
    if (memberCount == 0) {
      throw Failure(exit_code::MemberNotFound, shownArchive + ": the archive holds no files" + leftOut);
    }
    report << "listed " << Members(memberCount) << " of " << shownArchive << leftOut << '\n';
    return exit_code::Done;
  }
  if (pattern) return RestorePattern(archive, *restore, root.Fd(), prompts, report, errors);
  return RestoreRequested(archive, restore->member, root.Fd(), prompts, report, errors, restore->keepPartial);
}

}  // namespace

int Run(const std::vector<std::string>& utf8Arguments, const std::string& startFolder, Prompts& prompts,
        std::ostream& report, std::ostream& errors, Caller caller) {
  const auto command = ParseArguments(utf8Arguments);
  if (!command) {
    errors << kUsage << '\n';
    return exit_code::Usage;
  }
  if (std::holds_alternative<HelpCommand>(*command)) {
    report << kHelp;
    return exit_code::Done;
  }
  if (std::holds_alternative<VersionCommand>(*command)) {
    report << kVersion << '\n';
    return exit_code::Done;
  }
  int exitCode = exit_code::Done;
  try {
    exitCode = RunCommand(*command, startFolder, prompts, report, errors, caller);
  } catch (const Failure& failure) {
    errors << failure.what() << '\n';
    exitCode = failure.ExitCode();
  } catch (const ArchiveError& error) {
    // Opening the archive, or reading it outside a member's restore.
    const Failure failure = FailureOf(error);
    errors << failure.what() << '\n';
    exitCode = failure.ExitCode();
  } catch (const std::bad_alloc&) {
    errors << "out of memory\n";
    exitCode = exit_code::OutOfMemory;
  }
  // A kept file was the user's own answer (or there was nobody to ask): no wait.
  if (caller == Caller::Arcpick && exitCode != exit_code::Done && exitCode != exit_code::ExistingKept &&
      prompts.HasTerminal()) {
    // Both streams are flushed before the wait, or the message could still sit in a buffer while
    // the user is asked for a key.
    report.flush();
    errors.flush();
    prompts.WaitForKey(kPressAKey);
  }
  return exitCode;
}

}  // namespace pkunzip
