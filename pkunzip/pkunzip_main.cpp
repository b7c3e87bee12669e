// The unzip program the driver runs: lists and restores members of a ZIP archive.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "pkunzip/failure.h"
#include "pkunzip/interrupt_cleanup.h"
#include "pkunzip/prompts.h"
#include "pkunzip/run.h"
#include "pkunzip/container/scan_cache.h"
#include "platform/runner.h"

int main(int argc, char** argv) {
  // Unset, glibc re-reads the zone file on every mktime, and the DOS time of a member
  // without a better time field takes one call; this value means the same zone.
  setenv("TZ", ":/etc/localtime", 0);

  pkunzip::InstallInterruptCleanup();
  // The restores that follow a listing of a damaged archive read what its scan found.
  pkunzip::EnableScanCache();

  std::error_code error;
  const std::filesystem::path startFolder = std::filesystem::current_path(error);
  if (error) {
    std::cerr << "pkunzip: cannot read the current folder\n";
    return pkunzip::exit_code::WriteFailed;
  }
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const auto prompts = pkunzip::OpenTerminalPrompts();
  const char* runBy = std::getenv(platform::kRunByArcpickVariable);
  const auto caller = runBy != nullptr && std::string(runBy) == "1" ? pkunzip::Caller::Arcpick : pkunzip::Caller::User;
  return pkunzip::Run(arguments, startFolder.string(), *prompts, std::cout, std::cerr, caller);
}
