/*
 * Checks printing, adapter detection and screen limits against a virtual machine instead of real
 * hardware. The routines take no platform argument and reach it through platform::Current(), so a
 * test builds its VirtualPlatform before the first call and then inspects that object. The
 * printing cases compare the whole buffer with an expected one, so a stray cell fails as surely as
 * a missing one. The detection tests vary the adapter and compare codes, segments and a register
 * left behind.
 */
#include <vector>

#include "screen/screen.h"
#include "screen/screen_test_support.h"

namespace screen {
namespace {

using platform::Adapter;
using platform::Cell;
using platform::virt::VirtualPlatform;

struct Placed {
  int row, column;
  Cell cell;
};

struct PrintCase {
  const char* name;
  std::string text;
  int16_t row, column, attribute;
  std::vector<Placed> expected;  // every cell that changes
  friend void PrintTo(const PrintCase& c, std::ostream* os) { *os << c.name; }
};

class PrintAtTest : public ::testing::TestWithParam<PrintCase> {};

TEST_P(PrintAtTest, WritesExactlyTheseCells) {
  const PrintCase& c = GetParam();
  VirtualPlatform vp;
  // The cursor is parked at a known place, so a PrintAt that moved it would show.
  vp.console.SetCursor(7, 9);
  const int presentsBefore = vp.console.Presents();

  PrintAt(c.text, c.row, c.column, c.attribute);

  platform::TextBuffer expected{};
  for (const Placed& p : c.expected) expected[platform::CellIndex(p.row, p.column)] = p.cell;
  EXPECT_EQ(vp.console.Active(), expected);
  EXPECT_EQ(vp.console.CursorRow(), 7);
  EXPECT_EQ(vp.console.CursorColumn(), 9);
  // Text that falls wholly outside the screen is still presented once; only empty text returns
  // before Present.
  EXPECT_EQ(vp.console.Presents() - presentsBefore, c.text.empty() ? 0 : 1);
}

// Offsets are (row - 1) * 160 + (column - 1) * 2 in 16 bits. Row 11, column 0 gives 1598, the cell
// at row 10, column 80. Row 25, column 79 gives 3996, so the third character would land on 4000
// and is dropped. Row 500 wraps from 79840 to 14304, still past the end. Attribute 368 is 0x170,
// whose low byte is 112.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrintAtTest,
    ::testing::Values(
        PrintCase{"Plain", "Hi", 3, 5, 14, {{3, 5, {'H', 14}}, {3, 6, {'i', 14}}}},
        PrintCase{"PastColumn80GoesOnInTheNextRow", "abc", 1, 79, 112,
                  {{1, 79, {'a', 112}}, {1, 80, {'b', 112}}, {2, 1, {'c', 112}}}},
        PrintCase{"ControlCodesAreGlyphs", std::string("\r\n\a\t", 4), 5, 10, 7,
                  {{5, 10, {13, 7}}, {5, 11, {10, 7}}, {5, 12, {7, 7}}, {5, 13, {9, 7}}}},
        PrintCase{"OnlyTheAttributesLowByteCounts", "X", 2, 2, 368, {{2, 2, {'X', 112}}}},
        PrintCase{"ColumnZeroStartsInTheRowAbove", "ab", 11, 0, 7,
                  {{10, 80, {'a', 7}}, {11, 1, {'b', 7}}}},
        PrintCase{"ColumnMinusOneIsColumn79Above", "ab", 11, -1, 7,
                  {{10, 79, {'a', 7}}, {10, 80, {'b', 7}}}},
        // The offset before row 1, column 1 wraps to 65534, past the buffer: skipped.
        PrintCase{"BeforeTheFirstCellIsSkipped", "ab", 1, 0, 7, {{1, 1, {'b', 7}}}},
        PrintCase{"PastTheLastCellIsSkipped", "xyz", 25, 79, 7,
                  {{25, 79, {'x', 7}}, {25, 80, {'y', 7}}}},
        PrintCase{"RowsFarOffWriteNothing", "far", 500, 1, 7, {}},
        PrintCase{"NegativeRowsWriteNothing", "far", -3, 40, 7, {}},
        PrintCase{"EmptyTextWritesNothing", "", 1, 1, 7, {}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(PrintAt, LandsInTheBufferOfTheDetectedAdapter) {
  for (const Adapter adapter : {Adapter::Mda, Adapter::Hercules, Adapter::Cga, Adapter::Vga}) {
    SCOPED_TRACE(static_cast<int>(adapter));
    VirtualPlatform vp(adapter);
    const bool mono = adapter == Adapter::Mda || adapter == Adapter::Hercules;
    PrintAt("Q", 1, 1, 15);
    // Both buffers are read, so a character stored in the wrong one, or in both, fails.
    EXPECT_EQ(vp.console.Buffer(platform::kMonoSegment)[0], (mono ? Cell{'Q', 15} : Cell{}));
    EXPECT_EQ(vp.console.Buffer(platform::kColourSegment)[0], (mono ? Cell{} : Cell{'Q', 15}));
  }
}

TEST(DetectVideo, ClassifiesEveryAdapter) {
  struct Row {
    Adapter adapter;
    int16_t code;
    uint16_t segment;
  };
  for (const Row& r : {Row{Adapter::Mda, 0, 0xB000}, Row{Adapter::Hercules, 1, 0xB000},
                       Row{Adapter::Cga, 2, 0xB800}, Row{Adapter::Ega, 3, 0xB800},
                       Row{Adapter::Vga, 4, 0xB800}}) {
    SCOPED_TRACE(r.code);
    VirtualPlatform vp(r.adapter);
    const VideoInfo info = DetectVideo();
    EXPECT_EQ(info.adapterCode, r.code);
    EXPECT_EQ(info.bufferSegment, r.segment);
    // Starts at a code no adapter has, so GetAdapterCode must really store its result.
    int16_t code = -1;
    GetAdapterCode(code);
    EXPECT_EQ(code, r.code);
  }
}

TEST(DetectVideo, LeavesTheBitMaskRegisterAtItsNormalValue) {
  VirtualPlatform vp(Adapter::Vga);
  DetectVideo();
  platform::VideoHardware& hardware = vp.console.Hardware();
  // DetectVideo writes 1 to register 8 to see whether it reads back. The check needs a VGA,
  // because an EGA's mask register cannot be read to show that 0xFF was restored.
  hardware.Out(0x3CE, 8);
  EXPECT_EQ(hardware.In(0x3CF), 0xFF);
}

TEST(GetScreenLimits, GivesTheLastRowAndColumnCountedFromZero) {
  // The CGA leaves the rows byte at 0: it is raised to 24.
  for (const Adapter adapter : {Adapter::Cga, Adapter::Vga}) {
    VirtualPlatform vp(adapter);
    int16_t lastRow = 0, lastColumn = 0;
    GetScreenLimits(lastRow, lastColumn);
    EXPECT_EQ(lastRow, 24);
    EXPECT_EQ(lastColumn, 79);
  }
}

}  // namespace
}  // namespace screen
