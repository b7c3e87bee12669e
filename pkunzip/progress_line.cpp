/*
 * Gates progress reports by elapsed time and terminal, words those let through and clears the line
 * on destruction. The Prompts object is held by reference, so it must outlive this one.
 */
#include "pkunzip/progress_line.h"

namespace pkunzip {

ProgressLine::ProgressLine(Prompts& prompts, std::string shown, uint64_t totalBytes, Clock::time_point start)
    : prompts_(prompts), shown_(std::move(shown)), totalBytes_(totalBytes), start_(start) {}

ProgressLine::~ProgressLine() {
  if (showing_) prompts_.ShowProgress("");
}

void ProgressLine::Update(uint64_t doneBytes, Clock::time_point now) {
  // The time first: a member restored within the quiet time never looks for a terminal.
  if (now - start_ < kQuietFor || !prompts_.HasTerminal()) return;
  // last_ holds no real time until showing_ is set, so the first line past the quiet time is not
  // held back.
  if (showing_ && now - last_ < kEvery) return;
  last_ = now;
  showing_ = true;
  prompts_.ShowProgress(Text(shown_, doneBytes, totalBytes_));
}

std::string ProgressLine::Text(const std::string& shown, uint64_t doneBytes, uint64_t totalBytes) {
  if (totalBytes == 0) return shown + ": " + std::to_string(doneBytes) + " bytes";
  // Capped at 100. The product is taken in long double because doneBytes * 100 could overflow 64
  // bits; 999 of 1000 bytes truncates to 99%.
  const auto percent = doneBytes >= totalBytes
                           ? 100
                           : static_cast<unsigned>(static_cast<long double>(doneBytes) * 100 / totalBytes);
  return shown + ": " + std::to_string(percent) + "%";
}

}  // namespace pkunzip
