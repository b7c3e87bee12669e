#pragma once
// The real platform on the process's own terminal.

#include <functional>

namespace platform::terminal {

// Sets up the terminal platform (screen, keyboard, mouse, clock, speaker, DOS file
// world from the environment, child programs on a pseudo-terminal), installs it and
// runs the program, which ends through Process::Exit; the terminal is put back as it
// was on every way out. Returns an exit code (neither 0 nor 255) when the program
// cannot run here, after one line on standard error.
int RunOnTerminal(int argc, char** argv, const std::function<void()>& program);

}  // namespace platform::terminal
