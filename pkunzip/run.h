#pragma once
// One run of the unzip program, from its arguments to its exit code.

#include <ostream>
#include <string>
#include <vector>

#include "pkunzip/prompts.h"

namespace pkunzip {

// `utf8Arguments` are the arguments after the program name. The archive is a DOS
// path resolved from `startFolder` through the shared DOS file world; the list and
// the restored files go below `startFolder`. A failure is reported on `errors` and,
// with a terminal, waits for a key so the user sees it before the screen is cleared.
int Run(const std::vector<std::string>& utf8Arguments, const std::string& startFolder, Prompts& prompts,
        std::ostream& report, std::ostream& errors);

}  // namespace pkunzip
