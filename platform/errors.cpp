/*
 * Translates between host errno values, error numbers and message texts. A number from
 * ErrorFromErrno can go into a DosError, whose constructor takes its what() text from ErrorMessage
 * and keeps the host's words apart as the detail. Both lookups end in a default, so an unlisted
 * value still gets an answer.
 */
#include "platform/errors.h"

#include <cerrno>

namespace platform {

// Returns string literals, which live as long as the program, so the caller may keep the pointer
// and must not free it.
const char* ErrorMessage(int16_t number) {
  switch (number) {
    case error::IllegalFunctionCall: return "Illegal function call";
    case error::OutOfMemory: return "Out of memory";
    case error::DeviceTimeout: return "Device timeout";
    case error::DeviceFault: return "Device fault";
    case error::BadFileNumber: return "Bad file name or number";
    case error::FileNotFound: return "File not found";
    case error::DeviceIoError: return "Device I/O error";
    case error::FileAlreadyExists: return "File already exists";
    case error::InputPastEndOfFile: return "Input past end of file";
    case error::TooManyFiles: return "Too many files";
    case error::DeviceUnavailable: return "Device unavailable";
    case error::PermissionDenied: return "Permission denied";
    case error::DiskNotReady: return "Disk not ready";
    case error::DiskMediaError: return "Disk-media error";
    case error::RenameAcrossDisks: return "Rename across disks";
    case error::PathFileAccessError: return "Path/File access error";
    case error::PathNotFound: return "Path not found";
    default: return "Unprintable error";
  }
}

DosError::DosError(int16_t number, std::string detail)
    : std::runtime_error(ErrorMessage(number)), number_(number), detail_(std::move(detail)) {}

// Works on the value passed in, not on errno itself, so save errno before another call can change
// it.
int16_t ErrorFromErrno(int errnoValue) {
  switch (errnoValue) {
    case ENOENT: return error::FileNotFound;
    // A path component that is not a folder gives 76, while a missing name gives 53, even if the
    // missing part is a folder.
    case ENOTDIR: return error::PathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR: return error::PathFileAccessError;
    case EROFS:
    case EBUSY:
    case ETXTBSY: return error::PermissionDenied;  // write-protected, or held by another
    case EEXIST: return error::FileAlreadyExists;
    case EXDEV: return error::RenameAcrossDisks;
    case EMFILE:
    case ENFILE: return error::TooManyFiles;
    case ENOMEM: return error::OutOfMemory;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM: return error::DiskNotReady;
    case EIO: return error::DeviceIoError;
    case ENOSPC:
    case EDQUOT: return error::DeviceFault;
    case ENAMETOOLONG:
    case ELOOP: return error::PathNotFound;
    // An unlisted value such as EINVAL becomes 57, the same number as EIO.
    default: return error::DeviceIoError;
  }
}

}  // namespace platform
