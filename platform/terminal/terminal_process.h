#pragma once
// The program's process on the host: its arguments as the command tail, break
// ignored, and an end that puts the terminal back first.

#include <functional>
#include <string>
#include <vector>

#include "platform/process.h"

namespace platform::terminal {

class TerminalProcess final : public Process {
 public:
  TerminalProcess(int argc, char** argv, std::function<void()> beforeExit);

  std::string CommandTail() override { return tail_; }
  void IgnoreBreak() override;
  [[noreturn]] void Exit(int exitCode) override;

 private:
  std::string tail_;
  std::function<void()> beforeExit_;
};

// argv[1..] joined by single blanks, in code page 437.
std::string CommandTailOf(int argc, char** argv);

}  // namespace platform::terminal
