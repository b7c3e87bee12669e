/*
 * Checks that running out of memory in the middle of a restore reaches the user as its own message
 * and exit code.
 */
#include "pkunzip/run.h"

#include <gtest/gtest.h>

#include <new>
#include <sstream>

#include "pkunzip/failure.h"
#include "pkunzip/test_fixture.h"

namespace pkunzip {
namespace {

using namespace test;

// Memory runs out at the first question, deep inside a restore.
class MemoryRunsOut : public test::ScriptedPrompts {
 public:
  bool AskYesNo(const std::string&) override { throw std::bad_alloc(); }
};

TEST(RunTest, OutOfMemoryHasItsOwnLineAndExitCode) {
  ScratchFolder temp;
  MakeZip(temp / "T.ZIP", R"(z.add("A.TXT", b"from the archive"))");
  // The file already there makes the restore ask a question, and that question throws. Without it
  // the restore would have nothing to ask and the test would not reach the out of memory path.
  WriteFile(temp / "A.TXT", "mine");
  MemoryRunsOut prompts;
  std::ostringstream report, errors;
  EXPECT_EQ(pkunzip::Run({"T.ZIP", "A.TXT", "-d"}, temp.Path().string(), prompts, report, errors, Caller::Arcpick),
            exit_code::OutOfMemory);
  EXPECT_EQ(errors.str(), "out of memory\n");
  EXPECT_EQ(prompts.asked, std::vector<std::string>{"Press any key to continue."}) << "waits like any failure";
}

}  // namespace
}  // namespace pkunzip
