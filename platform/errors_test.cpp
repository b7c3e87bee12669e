// Numbered errors: the message of every number, and what host failures become.
#include "platform/errors.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace platform {
namespace {

TEST(Errors, EveryNumberHasItsStandardMessage) {
  // The numbers are written out instead of using the error constants, so a constant changed by
  // mistake fails here. 1 and 255 stand for numbers without a text of their own.
  const std::pair<int16_t, const char*> messages[] = {
      {5, "Illegal function call"},   {7, "Out of memory"},
      {24, "Device timeout"},         {25, "Device fault"},
      {52, "Bad file name or number"}, {53, "File not found"},
      {57, "Device I/O error"},       {58, "File already exists"},
      {62, "Input past end of file"}, {67, "Too many files"},
      {68, "Device unavailable"},     {70, "Permission denied"},
      {71, "Disk not ready"},         {72, "Disk-media error"},
      {74, "Rename across disks"},    {75, "Path/File access error"},
      {76, "Path not found"},         {1, "Unprintable error"},
      {255, "Unprintable error"},
  };
  for (const auto& [number, text] : messages) {
    // Compares the characters, not the pointers, and prints the number when a text differs.
    EXPECT_STREQ(ErrorMessage(number), text) << number;
  }
  // The detail deliberately sounds like another error: number and message must still be those of
  // 71.
  const DosError failure(error::DiskNotReady, "host said: no such file");
  EXPECT_EQ(failure.Number(), 71);
  EXPECT_STREQ(failure.what(), "Disk not ready");  // the host's words stay in Detail()
  EXPECT_EQ(failure.Detail(), "host said: no such file");
}

TEST(Errors, HostFailuresMapOntoTheTable) {
  // Several host values share one number, so the mapping cannot be turned back. EINVAL has no case
  // of its own and checks the default, 57.
  const std::pair<int, int16_t> cases[] = {
      {ENOENT, 53},       {ENOTDIR, 76}, {ENAMETOOLONG, 76}, {ELOOP, 76},  {EACCES, 75},
      {EPERM, 75},        {EISDIR, 75},  {EROFS, 70},        {EBUSY, 70},  {EMFILE, 67},
      {ENFILE, 67},       {ENOMEM, 7},   {ENOMEDIUM, 71},    {ENXIO, 71},  {EIO, 57},
      {ENOSPC, 25},       {EXDEV, 74},   {EEXIST, 58},       {EINVAL, 57},
  };
  for (const auto& [host, number] : cases) {
    // Names the errno value on failure, since the loop would not show which pair was wrong.
    EXPECT_EQ(ErrorFromErrno(host), number) << "errno " << host;
  }
}

}  // namespace
}  // namespace platform
