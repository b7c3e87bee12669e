#pragma once
// Other programs run from a test: without a terminal, their output collected.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

// Environment entries for a child.
using EnvironmentEntries = std::vector<std::pair<std::string, std::string>>;

// Whether a child's entries are set over the caller's environment or are all it gets.
enum class EnvironmentBase { Inherited, OnlyTheseEntries };

// In a forked child, before it runs anything: every signal back to its default action
// and none blocked. A test run may inherit ignored signals (a script's `make test &`
// ignores SIGINT and SIGQUIT), and a program that keeps what it inherits ignored would
// then not hear the signals a test sends it, as a user's program would.
void DefaultSignalDispositions();

// Waits at most `timeout` for the child to end, then kills it and reaps it: the
// waitpid status, which says SIGKILL when the time ran out.
int ReapWithin(pid_t pid, std::chrono::milliseconds timeout);

// In a forked child: the program (argv[0] a path, or a name along PATH) in `folder` with
// the environment entries, signals at their defaults; exits 127 when it cannot be started.
[[noreturn]] void ExecInFolder(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                               const EnvironmentEntries& environment,
                               EnvironmentBase base = EnvironmentBase::Inherited);

struct ChildResult {
  int exitCode = -1;
  std::string output;  // standard output and error together
};

// Runs a program in `folder` with no terminal (its own session), no input and the
// environment entries; output collected. Killed after `timeoutSeconds`.
ChildResult RunChild(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                     const EnvironmentEntries& environment = {}, int timeoutSeconds = 60,
                     EnvironmentBase base = EnvironmentBase::Inherited);

// Runs a writer or a peer tool in `folder`; throws (failing the test) when it fails.
void RunTool(const std::vector<std::string>& argv, const std::filesystem::path& folder);

}  // namespace test_support
