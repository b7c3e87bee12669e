#include "pkunzip/interrupt_cleanup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pkunzip/test_fixture.h"

namespace pkunzip {
namespace {

// In a child: a temporary file is pending when the signal arrives.
void DieWithPendingFile(const std::filesystem::path& folder, int signalNumber, bool released) {
  test::DefaultSignalDispositions();  // a signal ignored by the test run stays ignored
  InstallInterruptCleanup();
  const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  close(openat(folderFd, ".partial.tmp", O_CREAT | O_WRONLY, 0600));
  {
    RemoveOnInterrupt pending(folderFd, ".partial.tmp");
    if (!released) raise(signalNumber);
  }
  raise(signalNumber);
  _exit(0);
}

TEST(InterruptCleanup, ASignalRemovesThePendingFileAndStillEndsTheRun) {
  for (const int signalNumber : {SIGHUP, SIGINT, SIGTERM}) {
    for (const bool released : {false, true}) {
      test::ScratchFolder folder;
      const pid_t pid = fork();
      if (pid == 0) DieWithPendingFile(folder.Path(), signalNumber, released);
      const int status = test::ReapWithin(pid, std::chrono::seconds(10));
      ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << signalNumber;
      EXPECT_EQ(WTERMSIG(status), signalNumber);
      // Once renamed into place (released), the file is no longer the handler's to remove.
      EXPECT_EQ(std::filesystem::exists(folder / ".partial.tmp"), released) << "signal " << signalNumber;
    }
  }
}

}  // namespace
}  // namespace pkunzip
