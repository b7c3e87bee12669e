#pragma once
// The progress line of a long restore: nothing for the first half second (most
// members are done by then), then the member's name and how far it has come, a few
// times a second, cleared at the end so the usual one-line result follows.

#include <chrono>
#include <cstdint>
#include <string>

#include "pkunzip/prompts.h"

namespace pkunzip {

class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;
  ProgressLine(Prompts& prompts, std::string shown, uint64_t totalBytes, Clock::time_point start = Clock::now());
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void Update(uint64_t doneBytes, Clock::time_point now = Clock::now());
  // "NAME: 42%" (or bytes when the total is unknown).
  static std::string Text(const std::string& shown, uint64_t doneBytes, uint64_t totalBytes);

  static constexpr std::chrono::milliseconds kQuietFor{500};
  static constexpr std::chrono::milliseconds kEvery{250};

 private:
  Prompts& prompts_;
  std::string shown_;
  uint64_t totalBytes_;
  Clock::time_point start_;
  Clock::time_point last_{};
  bool showing_ = false;
};

}  // namespace pkunzip
