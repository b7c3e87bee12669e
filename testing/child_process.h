#pragma once
// Other programs run from a test: without a terminal, their output collected.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

// Environment entries for a child.
using EnvironmentEntries = std::vector<std::pair<std::string, std::string>>;

// Whether a child's entries are set over the caller's environment or are all it gets.
enum class EnvironmentBase { Inherited, OnlyTheseEntries };

// In a forked child: the program (argv[0] a path, or a name along PATH) in `folder` with
// the environment entries; exits 127 when it cannot be started.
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
