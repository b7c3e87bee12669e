#include <gtest/gtest.h>

#include <string>

#include "pkunzip/decoders/shared_library_loading.h"
#include "testing/files.h"
#include "testing/scratch_folder.h"

namespace pkunzip {
namespace {

// The C library's build ID as the build read it (readelf): the one a program linked
// whole compares before it loads the fast inflater, which it would never load again if
// the two were read differently.
TEST(SharedLibraryLoading, ReadsTheCLibrarysBuildIdAsTheBuildNotedIt) {
#if defined(ARCPICK_C_LIBRARY) && defined(ARCPICK_C_LIBRARY_BUILD_ID)
  EXPECT_EQ(ElfBuildId(ARCPICK_C_LIBRARY), ARCPICK_C_LIBRARY_BUILD_ID);
#else
  GTEST_SKIP() << "the build found no build ID of the C library";
#endif
}

TEST(SharedLibraryLoading, FilesWithoutAReadableBuildIdGiveNone) {
  test_support::ScratchFolder folder;
  test_support::WriteFile(folder / "text", "not an executable, just some text of more than sixty-four bytes, really");
  std::string cut = test_support::ReadFile("/proc/self/exe").substr(0, 200);
  test_support::WriteFile(folder / "cut", cut);
  for (const char* name : {"missing", "text", "cut"}) EXPECT_EQ(ElfBuildId((folder / name).string()), "") << name;
}

TEST(SharedLibraryLoading, AProgramOfTheDynamicLoaderMayLoadThem) { EXPECT_TRUE(MayLoadSharedLibraries()); }

}  // namespace
}  // namespace pkunzip
