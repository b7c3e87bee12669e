#pragma once
// One run of the unzip program, from its arguments to its exit code.

#include <ostream>
#include <string>
#include <vector>

#include "pkunzip/prompts.h"

namespace pkunzip {

// Who started the run: ARCPICK says so in the environment of the programs it runs.
enum class Caller { User, Arcpick };

// `utf8Arguments` are the arguments after the program name. The archive is a DOS
// path resolved from `startFolder` through the shared DOS file world; the list and
// the restored files go below `startFolder`. A failure is reported on `errors`. Run
// by ARCPICK with a terminal, a failure then waits for a key, so the user sees it
// before ARCPICK clears the screen; run by the user, nothing waits (a shell loop goes
// on), and a member may be asked for with a DOS pattern (member_patterns.h).
int Run(const std::vector<std::string>& utf8Arguments, const std::string& startFolder, Prompts& prompts,
        std::ostream& report, std::ostream& errors, Caller caller = Caller::User);

}  // namespace pkunzip
