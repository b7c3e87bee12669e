// The whole restore journey, as a user makes it: arcpick on a pseudo-terminal of 80x25,
// the tag list of a large archive, a spread of members tagged by first-letter jumps and
// Space, Enter, and the wait until the closing box shows.
//
//   restore_journey ARCPICK ARCHIVE
//
// Runs in the current folder (drive C, where the members land) with the caller's PATH
// (and XDG_CACHE_HOME, when set).
// Tags 8 members after a jump to each capital but E (which finishes the list): 200 in
// all. Prints "journey_ms N", the time from Enter until the closing box showed, and
// ends with arcpick's exit code.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>

#include "testing/pty_session.h"

namespace {

using test_support::PtySession;
using std::chrono::milliseconds;

constexpr milliseconds kTimeout{300000};
constexpr int kPerLetter = 8;
const char* const kLetters = "ABCDFGHIJKLMNOPQRSTUVWXYZ";
const char* const kClosingLine = "BACKUP DISK RESCUE v2.0";

// Thrown rather than exiting, so that the session ends its program and removes its files.
[[noreturn]] void Die(const std::string& what, const PtySession& s) {
  throw std::runtime_error(what + "\n" + s.Dump());
}

int Journey(const std::string& arcpick, const std::string& archive) {
  PtySession::Options options;
  options.argv = {arcpick, archive};
  options.workingFolder = std::filesystem::current_path();
  const char* path = std::getenv("PATH");
  options.environment = PtySession::TerminalEnvironment(path ? path : "/usr/bin:/bin");
  // The bench's own cache folder, where the listing of a damaged archive keeps its scan.
  if (const char* cache = std::getenv("XDG_CACHE_HOME")) options.environment["XDG_CACHE_HOME"] = cache;
  PtySession s(std::move(options));

  if (!s.WaitFor([&] { return s.RowText(6).find("BACKUP DISK RESCUE") != std::string::npos; }, kTimeout))
    Die("the tag list did not show", s);
  std::string keys;
  for (const char* letter = kLetters; *letter; ++letter) keys += *letter + std::string(kPerLetter, ' ');
  s.Send(keys);
  s.Settle(500);  // every key taken and drawn: what is timed below is the restoring alone

  const auto enter = std::chrono::steady_clock::now();
  s.Send("\r");
  if (!s.WaitForText(kClosingLine, kTimeout)) Die("the closing box did not show", s);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - enter).count();
  std::printf("journey_ms %.1f\n", ms);
  std::fflush(stdout);

  const auto ending = s.WaitExit(kTimeout);
  if (!ending) Die("arcpick did not end", s);
  return ending->exited ? ending->exitCode : 128 + ending->signal;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: restore_journey ARCPICK ARCHIVE\n", stderr);
    return 2;
  }
  try {
    return Journey(argv[1], argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "restore_journey: %s\n", e.what());
    return 3;
  }
}
