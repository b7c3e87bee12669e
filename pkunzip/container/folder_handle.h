/*
 * Passes a descriptor on by moves, each leaving -1 behind, so that only the last holder closes it.
 */
#pragma once
// An open folder (or file) on the host; closes itself.

#include <unistd.h>

namespace pkunzip {

class FolderHandle {
 public:
  explicit FolderHandle(int fd = -1) : fd_(fd) {}
  ~FolderHandle() {
    if (fd_ >= 0) close(fd_);
  }
  FolderHandle(FolderHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FolderHandle& operator=(FolderHandle&& other) noexcept {
    // Without this test a self-move would close the descriptor and be left holding -1.
    if (this != &other) {
      if (fd_ >= 0) close(fd_);
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  int Fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace pkunzip
