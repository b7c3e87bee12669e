#include "platform/terminal/terminal_process.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/cp437.h"

namespace platform::terminal {

std::string CommandTailOf(int argc, char** argv) {
  std::string utf8;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) utf8 += ' ';
    utf8 += argv[i];
  }
  return Utf8ToCp437(utf8);
}

TerminalProcess::TerminalProcess(int argc, char** argv, std::function<void()> beforeExit)
    : tail_(CommandTailOf(argc, argv)), beforeExit_(std::move(beforeExit)) {}

void TerminalProcess::IgnoreBreak() {
  // The terminal is raw, so Ctrl-C is a key; this covers a SIGINT sent from outside.
  std::signal(SIGINT, SIG_IGN);
}

void TerminalProcess::Exit(int exitCode) {
  if (beforeExit_) beforeExit_();
  std::fflush(nullptr);
  std::exit(exitCode);
}

}  // namespace platform::terminal
