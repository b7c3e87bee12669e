#pragma once
// Numbered errors: every failing platform operation throws a DosError with the
// number the error handler decides by. The host's own error never reaches the user raw.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace platform {

// The numbers the program's own operations can report.
namespace error {
inline constexpr int16_t IllegalFunctionCall = 5;
inline constexpr int16_t OutOfMemory = 7;
inline constexpr int16_t DeviceTimeout = 24;
inline constexpr int16_t DeviceFault = 25;
inline constexpr int16_t BadFileNumber = 52;
inline constexpr int16_t FileNotFound = 53;
inline constexpr int16_t DeviceIoError = 57;
inline constexpr int16_t FileAlreadyExists = 58;
inline constexpr int16_t InputPastEndOfFile = 62;
inline constexpr int16_t TooManyFiles = 67;
inline constexpr int16_t DeviceUnavailable = 68;
inline constexpr int16_t PermissionDenied = 70;
inline constexpr int16_t DiskNotReady = 71;
inline constexpr int16_t DiskMediaError = 72;
inline constexpr int16_t RenameAcrossDisks = 74;
inline constexpr int16_t PathFileAccessError = 75;
inline constexpr int16_t PathNotFound = 76;
}  // namespace error

// The standard message text of an error number ("File not found", "Disk not ready", ...);
// "Unprintable error" for a number without one.
const char* ErrorMessage(int16_t number);

class DosError : public std::runtime_error {
 public:
  explicit DosError(int16_t number, std::string detail = {});
  int16_t Number() const { return number_; }
  // What the host said, for diagnostics only (never shown in place of the number).
  const std::string& Detail() const { return detail_; }

 private:
  int16_t number_;
  std::string detail_;
};

// The error number for a host errno value met while accessing a file or directory.
int16_t ErrorFromErrno(int errnoValue);

}  // namespace platform
