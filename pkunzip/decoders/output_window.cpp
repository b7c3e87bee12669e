/*
 * Passes decoded bytes to the sink in large pieces: Slide empties the full buffer and moves the
 * window to its front, and Finish writes the remainder when decoding ends.
 */
#include "pkunzip/decoders/output_window.h"

namespace pkunzip {

OutputWindow::OutputWindow(ByteSink& sink, size_t windowBytes, size_t maxPieceBytes)
    : sink_(sink),
      windowBytes_(windowBytes),
      slideAt_(windowBytes + kFlushBytes),
      buffer_(std::make_unique<unsigned char[]>(slideAt_ + maxPieceBytes + kSlackBytes)) {}

void OutputWindow::Slide() {
  sink_.Write(buffer_.get() + flushed_, position_ - flushed_);
  const size_t keep = std::min(windowBytes_, position_);
  std::memmove(buffer_.get(), buffer_.get() + position_ - keep, keep);
  slidOut_ += position_ - keep;
  position_ = keep;
  // The kept bytes went out in the write above, so they count as flushed.
  flushed_ = keep;
}

void OutputWindow::Finish() {
  if (position_ > flushed_) sink_.Write(buffer_.get() + flushed_, position_ - flushed_);
  flushed_ = position_;
}

}  // namespace pkunzip
