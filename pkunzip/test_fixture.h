#pragma once
// Test helpers for the unzip program: archives made by an independent writer
// (Python's zipfile, Info-ZIP's zip, or a raw writer for exact bytes), the program on
// a pseudo-terminal, scripted answers; and the shared scratch folder, file helpers and
// child runner under the names the tests use.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "pkunzip/container/archive.h"
#include "pkunzip/listing.h"
#include "pkunzip/prompts.h"
#include "testing/child_process.h"
#include "testing/files.h"
#include "testing/pty_session.h"
#include "testing/scratch_folder.h"

namespace pkunzip::test {

namespace fs = std::filesystem;

using test_support::ChildResult;
using test_support::DefaultSignalDispositions;
using test_support::ExecInFolder;
using test_support::ReadFile;
using test_support::ReapWithin;
using test_support::RunChild;
using test_support::ScratchFolder;
using test_support::WriteFile;

// Whether the file system of `folder` gives anonymous files (O_TMPFILE) at all.
inline bool AnonymousFilesIn(const fs::path& folder) {
  const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
}

inline std::string SourceDir() { return ARCPICK_SOURCE_DIR; }
inline std::string Pkunzip() { return std::string(ARCPICK_BIN_DIR) + "/pkunzip"; }

// Writes `archive` with the statements of the archive writer script (see it for
// what they can use: `z.add(...)` for exact bytes, zipfile or zip on `out`).
inline void MakeZip(const fs::path& archive, const std::string& statements) {
  const ChildResult result = RunChild(
      {"python3", SourceDir() + "/pkunzip/make_test_zip.py", archive.string(), statements}, archive.parent_path());
  if (result.exitCode != 0) throw std::runtime_error("archive writer failed: " + result.output);
}

// Appended to MakeZip's statements after members FIRST.TXT and SECOND.TXT: the archive
// written, then SECOND.TXT's directory entry pointed at FIRST.TXT's local header, so
// that both share one stream (the overlapping zip bomb's form; no writer makes it).
inline const char* const kSecondEntryOverFirst = R"(
import struct
z.write(out)
z.entries.clear()
data = bytearray(open(out, "rb").read())
second = data.index(b"SECOND.TXT", data.index(b"PK\x01\x02")) - 46
struct.pack_into("<I", data, second + 42, 0)
open(out, "wb").write(data)
)";

// Appended after a first stored member of 5 bytes named LONGNAME.TXT: the archive
// written, then the first directory entry's sizes made 15, so that its data reaches a
// few bytes into the next member's local header.
inline const char* const kFirstSizeIntoNextHeader = R"(
import struct
z.write(out)
z.entries.clear()
data = bytearray(open(out, "rb").read())
entry = data.index(b"PK\x01\x02")
struct.pack_into("<II", data, entry + 20, 5 + 10, 5 + 10)
open(out, "wb").write(data)
)";

// The member list the program writes for the archive at `path` (called T.ZIP in its
// messages).
inline std::string MemberListOfFile(const fs::path& path) {
  const Archive archive(path, "T.ZIP");
  uint64_t count = 0;
  return MemberListOf(archive, count);
}

// What a few lines of Python print about `archive` (their one argument, in sys.argv[1]),
// run in the archive's folder; throws (failing the test) when they fail.
inline std::string PythonOutput(const std::string& program, const fs::path& archive) {
  const ChildResult result = RunChild({"python3", "-c", program, archive.string()}, archive.parent_path());
  if (result.exitCode != 0) throw std::runtime_error(result.output);
  return result.output;
}

// One exchange with a program on a pseudo-terminal: wait until its output holds
// `expect`, then type `send`. The steps follow the program's byte stream in order (the
// same question asked twice is two steps, a line that scrolled away still counts), as
// the shared pty session records it.
struct PtyStep {
  std::string expect;
  std::string send;
};

struct PtyResult {
  int exitCode = -1;
  std::string output;
  bool stepsDone = false;
  // The program had ended on its own before an answer was typed: it did not wait.
  bool endedBeforeAnswer = false;
};

// The program started in `folder` on the shared pty session, with the caller's
// environment and the entries over it, its standard error on the terminal as a user's
// would be.
inline std::unique_ptr<test_support::PtySession> StartOnPty(
    const std::vector<std::string>& argv, const fs::path& folder,
    const std::vector<std::pair<std::string, std::string>>& environment = {}) {
  test_support::PtySession::Options options;
  options.argv = argv;
  options.workingFolder = folder;
  options.stderrOnTerminal = true;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const size_t equals = text.find('=');
    if (equals != std::string::npos) options.environment[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : environment) options.environment[name] = value;
  return std::make_unique<test_support::PtySession>(options);
}

// Runs the program on the pty session through the steps.
inline PtyResult RunOnPty(const std::vector<std::string>& argv, const fs::path& folder,
                          const std::vector<PtyStep>& steps,
                          const std::vector<std::pair<std::string, std::string>>& environment = {},
                          int timeoutSeconds = 60) {
  const auto started = StartOnPty(argv, folder, environment);
  test_support::PtySession& session = *started;

  PtyResult result;
  size_t step = 0;
  size_t searchFrom = 0;
  bool timedOut = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  for (;;) {
    if (step < steps.size()) {
      const size_t at = session.Output().find(steps[step].expect, searchFrom);
      if (at != std::string::npos) {
        searchFrom = at + steps[step].expect.size();
        // Give a program that does not wait the time to end, so the test sees it.
        usleep(200 * 1000);
        if (session.ReapIfEnded()) {
          result.endedBeforeAnswer = true;
          break;
        }
        session.Send(steps[step].send);
        ++step;
        continue;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      timedOut = true;
      break;
    }
    // Once the program has ended and nothing more comes, its output is all read.
    if (!session.Pump(50) && session.ReapIfEnded()) break;
  }
  result.output = session.Output();
  if (timedOut) {
    result.output += "\n[killed: timeout]";  // the session kills it as it goes
  } else if (const auto ending = session.WaitExit(std::chrono::seconds(10)); ending && ending->exited) {
    result.exitCode = ending->exitCode;
  }
  result.stepsDone = step == steps.size();
  return result;
}

// Answers questions from a script and records them, for runs inside the test process.
class ScriptedPrompts : public Prompts {
 public:
  std::deque<bool> yesNoAnswers;
  std::deque<std::string> secrets;
  std::vector<std::string> asked;

  bool HasTerminal() const override { return true; }
  bool AskYesNo(const std::string& question) override {
    asked.push_back(question);
    if (yesNoAnswers.empty()) throw std::runtime_error("unexpected question: " + question);
    const bool answer = yesNoAnswers.front();
    yesNoAnswers.pop_front();
    return answer;
  }
  std::string AskSecret(const std::string& question) override {
    asked.push_back(question);
    if (secrets.empty()) throw std::runtime_error("unexpected question: " + question);
    std::string answer = secrets.front();
    secrets.pop_front();
    return answer;
  }
  void WaitForKey(const std::string& message) override { asked.push_back(message); }
  std::vector<std::string> progress;
  void ShowProgress(const std::string& line) override { progress.push_back(line); }
};

}  // namespace pkunzip::test
