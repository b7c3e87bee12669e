// Reading "list.txt"-style text files by lines, by the DOS line rules, through the
// DOS file world's file numbers.
#include <gtest/gtest.h>

#include <random>

#include "platform/dos/dos_files.h"
#include "testing/host_tree.h"

namespace platform {
namespace {

using test_support::ErrorNumberOf;
using test_support::Tree;

class LineInput : public ::testing::Test {
 protected:
  LineInput() {
    DriveMap drives;
    drives['C' - 'A'] = tree.Root();
    files = std::make_unique<DosFiles>(drives, tree.Root());
  }
  // Every line until Eof; then a further read must report 62.
  std::vector<std::string> ReadAll(const std::string& bytes) {
    tree.File("list.txt", bytes);
    const int fileNumber = files->OpenForInput("LIST.TXT");
    std::vector<std::string> lines;
    while (!files->Eof(fileNumber)) lines.push_back(files->LineInput(fileNumber));
    EXPECT_EQ(ErrorNumberOf([&] { files->LineInput(fileNumber); }), 62);
    files->Close(fileNumber);
    return lines;
  }

  Tree tree;
  std::unique_ptr<DosFiles> files;
};

using Lines = std::vector<std::string>;
std::string Bytes(const char* text, size_t length) { return std::string(text, length); }

TEST_F(LineInput, FollowsTheDosLineRules) {
  const struct {
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"B.TXT\r\nA.TXT\r\nDIR/C.TXT\r\n", {"B.TXT", "A.TXT", "DIR/C.TXT"}},
      {"a\rb\r", {"a", "b"}},
      {"last line", {"last line"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"\r", {""}},
      {"\r\n", {""}},
      {"\r\r\n\r", {"", "", ""}},
      {"tab\t  \r\n", {"tab\t  "}},
      // A lone line feed stays, and so does a carriage return right after it.
      {"a\nb\n", {"a\nb\n"}},
      {"\n", {"\n"}},
      {"a\n\rb\r", {"a\n\rb"}},
      {"a\n\r\rb", {"a\n\r", "b"}},
      {"a\n\r\nb\r\nc", {"a\n\r\nb", "c"}},
      {"a\n\nb\r", {"a\n\nb"}},
      // NUL bytes are dropped as if they were not there.
      {Bytes("a\0b\r\n", 5), {"ab"}},
      {Bytes("a\r\0\nb", 5), {"a", "b"}},
      {Bytes("\0\0\r\n", 4), {""}},
      {Bytes("abc\r\n\0\0", 7), {"abc"}},
      {Bytes("a\n\0\rb", 5), {"a\n\rb"}},
      // Byte 26 ends the file; nothing after it is read.
      {"a\r\nb\x1a\r\nc\r\n", {"a", "b"}},
      {"a\r\x1a\n", {"a"}},
      {"\x1a\r\nhidden\r\n", {}},
      {"", {}},
      {Bytes("\0", 1), {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadAll(c.bytes), c.lines) << ::testing::PrintToString(c.bytes);
  }
}

TEST_F(LineInput, LineEndsSplitAcrossTheReadBufferStayWhole) {
  // The reader fills 64 KiB at a time; put every kind of line end across that edge.
  const size_t edge = 64 * 1024;
  const std::string fill(edge - 1, 'x');
  EXPECT_EQ(ReadAll(fill + "\r\ny"), (Lines{fill, "y"}));
  EXPECT_EQ(ReadAll(fill + "\n\rz\r"), (Lines{fill + "\n\rz"}));
  EXPECT_EQ(ReadAll(fill + Bytes("\r\0\ny", 4)), (Lines{fill, "y"}));
  EXPECT_EQ(ReadAll(fill + "ab\x1a"), (Lines{fill + "ab"}));
  EXPECT_EQ(ReadAll(std::string(3 * edge + 5, 'q')), (Lines{std::string(3 * edge + 5, 'q')}));
}

TEST_F(LineInput, AFullListReadsTwiceTheSame) {
  std::string bytes;
  Lines expected;
  for (int i = 0; i < 32767; ++i) {
    std::string line = "MEMBER" + std::to_string(i) + std::string(60 - 6 - std::to_string(i).size(), '.');
    bytes += line + "\r\n";
    expected.push_back(std::move(line));
  }
  EXPECT_EQ(ReadAll(bytes), expected);
  const int fileNumber = files->OpenForInput("list.txt");
  for (const auto& line : expected) ASSERT_EQ(files->LineInput(fileNumber), line);
  EXPECT_TRUE(files->Eof(fileNumber));
}

TEST_F(LineInput, RandomBytesGiveLinesThatFollowTheRules) {
  std::mt19937 random(20261222);
  std::string bytes(300000, '\0');
  // Plenty of the bytes that matter, so every rule is met many times.
  const char special[] = {'\r', '\n', '\0', 'a', ' '};
  for (char& byte : bytes) {
    const unsigned pick = random() % 16;
    byte = pick < 5 ? special[pick] : static_cast<char>(random() % 256);
  }
  bytes[250000] = '\x1a';
  const Lines lines = ReadAll(bytes);
  ASSERT_FALSE(lines.empty());
  std::string rebuilt;
  for (const auto& line : lines) {
    EXPECT_EQ(line.find('\0'), std::string::npos);
    EXPECT_EQ(line.find('\x1a'), std::string::npos);
    // A carriage return stays in a line only right after a line feed.
    for (size_t at = line.find('\r'); at != std::string::npos; at = line.find('\r', at + 1)) {
      ASSERT_GT(at, 0u);
      EXPECT_EQ(line[at - 1], '\n');
    }
    rebuilt += line;
  }
  // Nothing before the byte 26 is lost but NULs and line ends.
  std::string kept;
  for (size_t i = 0; i < 250000; ++i) {
    if (bytes[i] != '\0') kept += bytes[i];
  }
  size_t k = 0;
  for (const char ch : rebuilt) {
    while (k < kept.size() && kept[k] != ch && (kept[k] == '\r' || kept[k] == '\n')) ++k;
    ASSERT_LT(k, kept.size());
    ASSERT_EQ(kept[k], ch);
    ++k;
  }
}

TEST_F(LineInput, FileNumbersAreIndependentAndClosingEndsThem) {
  tree.File("one.txt", "1a\r\n1b\r\n");
  tree.File("two.txt", "2a\r\n");
  const int one = files->OpenForInput("ONE.TXT");
  const int two = files->OpenForInput("TWO.TXT");
  EXPECT_NE(one, two);
  EXPECT_EQ(files->LineInput(one), "1a");
  EXPECT_EQ(files->LineInput(two), "2a");
  EXPECT_TRUE(files->Eof(two));
  EXPECT_FALSE(files->Eof(one));
  files->Close(two);
  EXPECT_EQ(ErrorNumberOf([&] { files->LineInput(two); }), 52);
  // Opening again starts at the beginning, under the lowest free number.
  const int again = files->OpenForInput("one.txt");
  EXPECT_EQ(again, two);
  EXPECT_EQ(files->LineInput(again), "1a");
  EXPECT_EQ(files->LineInput(one), "1b");
  files->CloseAll();
  EXPECT_EQ(ErrorNumberOf([&] { files->Eof(one); }), 52);
  EXPECT_EQ(ErrorNumberOf([&] { files->LineInput(again); }), 52);
  EXPECT_EQ(ErrorNumberOf([&] { files->LineInput(0); }), 52);
}

TEST_F(LineInput, OpeningReportsWhyItCannot) {
  tree.Folder("list.txt");
  tree.Folder("Sub");
  tree.Link("dead.txt", "nowhere");
  tree.Link("loop.txt", "loop.txt");
  ::mkfifo((tree / "pipe.txt").c_str(), 0644);  // nobody writes: opening must not wait
  const struct {
    std::string dosPath;
    int number;
  } cases[] = {
      {"LIST.TXT", 75},  // a directory
      {"NOPE.TXT", 53},
      {"dead.txt", 53},
      {"loop.txt", 76},
      {"pipe.txt", 75},
      {"NOPE\\LIST.TXT", 76},
      {"", 53},
      {"SUB\\", 75},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorNumberOf([&] { files->OpenForInput(c.dosPath); }), c.number) << c.dosPath;
  }
}

TEST_F(LineInput, RunningOutOfFileNumbersReports67) {
  tree.File("a.txt", "a\r\n");
  std::vector<int> numbers;
  int number = 0;
  while ((number = ErrorNumberOf([&] { numbers.push_back(files->OpenForInput("a.txt")); })) == 0) {
    ASSERT_LT(numbers.size(), 10000u);
  }
  EXPECT_EQ(number, 67);
  EXPECT_EQ(numbers.size(), 255u);
  files->CloseAll();
  EXPECT_EQ(files->OpenForInput("a.txt"), 1);
}

}  // namespace
}  // namespace platform
