#pragma once
// Questions to the user. They go to the controlling terminal, not to standard input
// and output, so they reach the user whatever the streams are tied to; without a
// terminal nothing is asked and the caller takes the safe answer.

#include <memory>
#include <string>

namespace pkunzip {

class Prompts {
 public:
  virtual ~Prompts() = default;
  virtual bool HasTerminal() const = 0;
  // One key: y or Y is yes, anything else no.
  virtual bool AskYesNo(const std::string& question) = 0;
  // A line typed without echo; empty when the user just pressed Enter.
  virtual std::string AskSecret(const std::string& question) = 0;
  virtual void WaitForKey(const std::string& message) = 0;
  // Replaces the progress line (one line, no line break; empty clears it).
  virtual void ShowProgress(const std::string& /*line*/) {}
};

// Without a terminal: never asked (HasTerminal is false).
class NoTerminal : public Prompts {
 public:
  bool HasTerminal() const override { return false; }
  bool AskYesNo(const std::string&) override { return false; }
  std::string AskSecret(const std::string&) override { return {}; }
  void WaitForKey(const std::string&) override {}
};

// The controlling terminal (/dev/tty), opened at the first question or progress line
// (or HasTerminal); without one, it behaves as NoTerminal.
std::unique_ptr<Prompts> OpenTerminalPrompts();

}  // namespace pkunzip
