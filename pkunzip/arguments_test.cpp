/*
 * Checks ParseArguments alone, with no archive on disk: which command each form yields, how its
 * names are converted, and which lines yield nothing.
 */
#include "pkunzip/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pkunzip {
namespace {

TEST(ParseArguments, ListingRun) {
  const auto command = ParseArguments({"A:\\BACKUP.ZIP", "-@list.txt"});
  ASSERT_TRUE(command);
  // get_if gives nullptr when the variant holds another command, so a wrong form fails the next
  // check instead of throwing.
  const auto* list = std::get_if<ListCommand>(&*command);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->archive, "A:\\BACKUP.ZIP");
  EXPECT_EQ(list->listFile, "list.txt");
}

// C3 A9 becomes the single byte 82 and E2 95 90 becomes CD; the space and the signs < > | must
// pass through unchanged.
TEST(ParseArguments, RestoringRunTakesNamesBackToCodePage437) {
  // The program hands over its code page 437 bytes as UTF-8, each argument whole.
  const auto command = ParseArguments({"C:\\B\xC3\xA9.ZIP", "DOCS\\A <B>|C.TXT \xE2\x95\x90", "-d"});
  ASSERT_TRUE(command);
  const auto* restore = std::get_if<RestoreCommand>(&*command);
  ASSERT_NE(restore, nullptr);
  EXPECT_EQ(restore->archive, "C:\\B\x82.ZIP");
  EXPECT_EQ(restore->member, "DOCS\\A <B>|C.TXT \xCD");
}

TEST(ParseArguments, OtherFormsAreRefused) {
  const std::vector<std::vector<std::string>> refused = {
      {},
      {"A.ZIP"},
      {"A.ZIP", "-@"},
      {"A.ZIP", "-@sub\\list.txt"},
      {"A.ZIP", "-@..\\list.txt"},
      {"A.ZIP", "-@C:list.txt"},
      {"A.ZIP", "-x"},
      {"A.ZIP", "M.TXT"},
      {"A.ZIP", "M.TXT", "-x"},
      {"A.ZIP", "", "-d"},
      {"", "-@list.txt"},
      {"A.ZIP", "M.TXT", "-d", "extra"},
  };
  for (const auto& args : refused) {
    // Brackets make an empty argument visible in a failure message, as in [A.ZIP][][-d].
    std::string shown;
    for (const auto& a : args) shown += "[" + a + "]";
    EXPECT_FALSE(ParseArguments(args)) << shown;
  }
}

}  // namespace
}  // namespace pkunzip
