/*
 * Draws windows with DrawBox on the virtual platform and checks the resulting cells, the recorded
 * frames, the elapsed timer counts and the tones. DrawBox finds its console and clock through the
 * current platform, so a platform must exist before the call and the checks must read that same
 * one. The screen is first filled with a known background, and comparing against it gives the set
 * of cells a call touched. Cases that measure tones, bells or frames build a platform of their
 * own, so nothing carries over from the case before. Elapsed times are compared for equality,
 * because the virtual clock moves only when the program waits or polls.
 */
#include <array>
#include <vector>

#include "screen/screen.h"
#include "screen/screen_test_support.h"

namespace screen {
namespace {

using platform::Cell;
using platform::virt::ToneEvent;
using platform::virt::VirtualPlatform;
using testing::AddRect;
using testing::Background;
using testing::CellSet;
using testing::Changed;
using testing::Rect;
using testing::Union;

// One fill of up to 51 rows: it first waits 51 minus height periods, then spends one period on
// each row. A 5-row window waits 46 periods and paints for 5, which gives 39168 counts, the same
// as a single cell.
constexpr uint64_t kFillCounts = 51 * 768;
// Length of the whole rising sweep, from its first tone going on to its last going off. The timing
// checks add it to whole fills, so a change to the sweep's notes has to be matched here.
constexpr uint64_t kRisingSweepCounts = 101500;

// Holds one platform whose screen starts as the background. Tests that draw several windows on it
// put the background back themselves wherever they compare changed cells.
class DrawBoxTest : public ::testing::Test {
 protected:
  void SetUp() override { vp.console.Active() = background; }
  Cell At(int row, int column) const { return vp.console.At(row, column); }
  // Background letter of a row, as a shadow leaves it.
  static uint8_t LetterOf(int row) { return static_cast<uint8_t>('a' + row - 1); }

  // Kept unchanged for the whole test, as the reference for Changed and the source for resetting
  // the screen. Its cells have attribute 7, so a shadow's attribute 8 shows up as a change
  // although the letter stays.
  const platform::TextBuffer background = Background();
  VirtualPlatform vp;
};

struct NamedCell {
  int row, column;
  Cell cell;
};

// Window rows 10-14 and columns 10-70 give steps of max(5 / 6, 1) = 1 row and 61 / 6 = 10 columns
// from the centre 12,40. The first step gives 11,30 to 13,50; the second would put the top on row
// 10, the window's own, so growth ends there.
TEST_F(DrawBoxTest, ErrorBoxGrowsFromItsCentreAfterTheRisingSweep) {
  vp.console.Record(true);
  const uint64_t start = vp.clock.Now();
  DrawBox("ERROR", 1, 10, 10, 14, 70, 116, 2, -4, 1);

  // Sweep, centre cell, one growth frame, the whole window.
  EXPECT_EQ(vp.clock.Now() - start, kRisingSweepCounts + 3 * kFillCounts);
  const auto& tones = vp.speaker.Events();
  ASSERT_EQ(tones.size(), 20u);
  EXPECT_EQ(tones.front(), (ToneEvent{ToneEvent::Kind::On, start, 1810}));
  EXPECT_EQ(tones.back(), (ToneEvent{ToneEvent::Kind::Off, start + kRisingSweepCounts}));

  // What the screen showed: the centre cell, the growth frame row by row, the whole
  // window row by row (a blank block), then frame, shadow and title at once.
  const auto& frames = vp.console.Frames();
  // A fill presents once per row and DrawBox once more at the end. Frame 0 is the centre cell, 1-3
  // the growth frame, 4-8 the window and 9 the finished box.
  ASSERT_EQ(frames.size(), 1u + 3u + 5u + 1u);
  EXPECT_EQ(Changed(background, frames[0]), Rect(12, 40, 12, 40));
  // Only the top row of the growth frame is painted so far; the centre cell is still there from
  // the fill before.
  EXPECT_EQ(Changed(background, frames[1]), Union(Rect(11, 30, 11, 50), Rect(12, 40, 12, 40)));
  EXPECT_EQ(Changed(background, frames[3]), Rect(11, 30, 13, 50));
  // The window is filled from the top over the growth frame, which is never erased. Both are
  // blanks in the same attribute, so the changed cells are the union of the two.
  EXPECT_EQ(Changed(background, frames[4]), Union(Rect(10, 10, 10, 70), Rect(11, 30, 13, 50)));
  EXPECT_EQ(Changed(background, frames[8]), Rect(10, 10, 14, 70));
  for (const auto& [row, column] : Rect(10, 10, 14, 70)) {
    ASSERT_EQ(frames[8][platform::CellIndex(row, column)], (Cell{' ', 116})) << row << "," << column;
  }

  // Shadow code 4 adds a strip below the window, moved two columns right (12-72), and a bar two
  // columns wide beside it, starting one row lower (11-15). The two overlap at the corner, which
  // the set counts once.
  CellSet drawn = Rect(10, 10, 14, 70);
  AddRect(drawn, 15, 12, 15, 72);
  AddRect(drawn, 11, 71, 15, 72);
  EXPECT_EQ(Changed(background, vp.console.Active()), drawn);
  const std::vector<NamedCell> expected{
      {10, 10, {218, 116}}, {10, 11, {196, 116}}, {10, 12, {180, 116}}, {10, 13, {'E', 116}},
      {10, 17, {'R', 116}}, {10, 18, {195, 116}}, {10, 19, {196, 116}}, {10, 70, {191, 116}},
      {11, 10, {179, 116}}, {13, 70, {179, 116}}, {12, 40, {' ', 116}}, {14, 10, {192, 116}},
      {14, 40, {196, 116}}, {14, 70, {217, 116}},
      // Shadow cells keep their characters in dark grey.
      {15, 12, {LetterOf(15), 8}}, {15, 72, {LetterOf(15), 8}}, {11, 71, {LetterOf(11), 8}},
      {14, 72, {LetterOf(14), 8}}, {15, 11, {LetterOf(15), 7}}, {10, 71, {LetterOf(10), 7}}};
  for (const NamedCell& c : expected) EXPECT_EQ(At(c.row, c.column), c.cell) << c.row << "," << c.column;
  EXPECT_EQ(vp.console.Text(10, 13, 17), "ERROR");
}

// Each step tries top, left, bottom and right in that order and gives up at the first edge that
// would touch the window's, without painting that step. The rows below make different edges stop
// the growth.
TEST_F(DrawBoxTest, GrowthStopsAtTheFirstEdgeThatWouldReachTheWindows) {
  struct Growth {
    int top, left, bottom, right;
  };
  struct Row {
    const char* name;
    int16_t top, left, bottom, right;
    std::vector<Growth> growthFrames;
  };
  // In the six-column case the steps are 25 / 6 = 4 rows and 1 column from the centre 13,12. The
  // second step can still move the top from 9 to 5, but the left would go from 11 to 10, the
  // window's own column, so only one growth frame is painted.
  const std::vector<Row> rows{
      {"three rows: the first step up reaches the top", 10, 10, 12, 70, {}},
      {"five rows", 10, 10, 14, 70, {{11, 30, 13, 50}}},
      {"six rows: the top stops first though the bottom could move", 10, 10, 15, 70, {{11, 30, 13, 50}}},
      {"six columns: the left stops first", 1, 10, 25, 15, {{9, 11, 17, 13}}},
      {"eleven square", 5, 10, 15, 20, {{9, 14, 11, 16}, {8, 13, 12, 17}, {7, 12, 13, 18}, {6, 11, 14, 19}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    VirtualPlatform fresh;
    fresh.console.Active() = background;
    fresh.console.Record(true);
    const uint64_t start = fresh.clock.Now();
    // Shadow -1 makes the window grow without casting a shadow, and the empty title leaves out the
    // brackets, so the frames hold nothing but the fills and the finished frame.
    DrawBox("", 0, r.top, r.left, r.bottom, r.right, 116, 2, -1, 1);

    const auto& frames = fresh.console.Frames();
    const int centreRow = (r.top + r.bottom) / 2, centreColumn = (r.left + r.right) / 2;
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(Changed(background, frames[0]), Rect(centreRow, centreColumn, centreRow, centreColumn));
    size_t shown = 0;  // the frame on which the growth frame is complete
    for (const Growth& g : r.growthFrames) {
      // Frame 0 is the centre cell, so adding up the heights gives the index of each growth
      // frame's last row. For the eleven square the heights 3, 5, 7 and 9 give the indexes 3, 8,
      // 15 and 24.
      shown += static_cast<size_t>(g.bottom - g.top + 1);
      ASSERT_LT(shown, frames.size());
      EXPECT_EQ(Changed(background, frames[shown]), Rect(g.top, g.left, g.bottom, g.right));
    }
    const size_t height = static_cast<size_t>(r.bottom - r.top + 1);
    // One frame for the centre cell, those of the growth, one per window row and the final one: 24
    // + 1 + 11 + 1 = 37 for the eleven square.
    EXPECT_EQ(frames.size(), shown + 1 + height + 1);
    // The 2 stands for the fills of the centre cell and of the window itself, which are there
    // however many growth frames come between.
    EXPECT_EQ(fresh.clock.Now() - start, kRisingSweepCounts + (2 + r.growthFrames.size()) * kFillCounts);
  }
}

// The sign of the shadow decides growth and its absolute value the shadow's side. The sweep needs
// both a negative shadow and sound 1, and it brings the extra fill of the centre cell with it.
TEST_F(DrawBoxTest, ShadowSignAndSoundDecideGrowthShadowAndSweep) {
  struct Row {
    int16_t shadow, sound;
    bool sweep, shadowed;
    uint64_t counts;
    size_t presents;
  };
  // The error box's geometry: one growth frame when it grows.
  for (const Row& r : {Row{-4, 0, false, true, 2 * kFillCounts, 3 + 5 + 1},
                       Row{-1, 1, true, false, kRisingSweepCounts + 3 * kFillCounts, 1 + 3 + 5 + 1},
                       Row{4, 1, false, true, kFillCounts, 5 + 1},
                       Row{1, 1, false, false, kFillCounts, 5 + 1},
                       Row{0, 0, false, false, kFillCounts, 5 + 1}}) {
    SCOPED_TRACE(::testing::Message() << "shadow " << r.shadow << " sound " << r.sound);
    VirtualPlatform fresh;
    fresh.console.Active() = background;
    fresh.console.Record(true);
    const uint64_t start = fresh.clock.Now();
    DrawBox("ERROR", 1, 10, 10, 14, 70, 116, 2, r.shadow, r.sound);
    EXPECT_EQ(fresh.clock.Now() - start, r.counts);
    EXPECT_EQ(fresh.speaker.Events().size(), r.sweep ? 20u : 0u);
    EXPECT_EQ(fresh.console.Frames().size(), r.presents);
    CellSet drawn = Rect(10, 10, 14, 70);
    if (r.shadowed) AddRect(drawn, 15, 12, 15, 72), AddRect(drawn, 11, 71, 15, 72);
    EXPECT_EQ(Changed(background, fresh.console.Active()), drawn);
  }
}

// Without the sweep the centre is never filled on its own, so the first frame already shows the
// growth frame's top row.
TEST_F(DrawBoxTest, GrowingWithoutTheSweepLeavesTheCentreCellOut) {
  vp.console.Record(true);
  DrawBox("", 0, 10, 10, 14, 70, 116, 2, -4, 0);
  ASSERT_FALSE(vp.console.Frames().empty());
  EXPECT_EQ(Changed(background, vp.console.Frames()[0]), Rect(11, 30, 11, 50));
}

// The frame is drawn only when the bottom lies below the top, but the title does not depend on it.
// The brackets then stand on the blank fill and take the box's attribute from there.
TEST_F(DrawBoxTest, OneRowWindowHasNoFrameButKeepsItsTitle) {
  DrawBox("Hi", 1, 5, 10, 5, 30, 112, 1, 0, 0);
  EXPECT_EQ(Changed(background, vp.console.Active()), Rect(5, 10, 5, 30));
  for (int column = 10; column <= 30; ++column) {
    const Cell expected = column == 12   ? Cell{181, 112}
                          : column == 13 ? Cell{'H', 112}
                          : column == 14 ? Cell{'i', 112}
                          : column == 15 ? Cell{198, 112}
                                         : Cell{' ', 112};
    EXPECT_EQ(At(5, column), expected) << column;
  }
}

// The window as a frame of the eight slots would show it, blank inside.
void ExpectFramedWindow(const VirtualPlatform& vp, int top, int left, int bottom, int right,
                        const std::array<uint8_t, 8>& slots, uint8_t attribute, const CellSet& skip) {
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column) {
      // Title cells replace the edge they stand on, so the caller checks them separately.
      if (skip.count({row, column})) continue;
      const bool t = row == top, b = row == bottom, l = column == left, r = column == right;
      // The slots run clockwise from the top left corner: even indexes are corners, odd ones
      // edges. Corners are tested first because a corner cell also counts as part of two edges.
      const uint8_t ch = t && l ? slots[0] : t && r ? slots[2] : b && r ? slots[4] : b && l ? slots[6]
                       : t ? slots[1] : b ? slots[5] : r ? slots[3] : l ? slots[7] : ' ';
      EXPECT_EQ(vp.console.At(row, column), (Cell{ch, attribute})) << row << "," << column;
    }
  }
}

// Brackets depend on the frame style and, for the solid one, on the title's place too. The
// caller's own characters have no bracket of their own and the top edge's character is expected
// instead; styles outside 0-5 look like style 0.
TEST_F(DrawBoxTest, FrameStylesAndTheirTitleBrackets) {
  struct Row {
    const char* name;
    Frame frame;
    int16_t place;
    std::array<uint8_t, 8> slots;
    uint8_t bracket[2];
  };
  const std::array<uint8_t, 8> blank{32, 32, 32, 32, 32, 32, 32, 32};
  const std::array<uint8_t, 8> mine{'1', '2', '3', '4', '5', '6', '7', '8'};
  const std::array<uint8_t, 8> solid{219, 223, 219, 219, 219, 220, 219, 219};
  const std::vector<Row> rows{
      {"blank", 0, 1, blank, {32, 32}},
      {"double", 1, 1, {201, 205, 187, 186, 188, 205, 200, 186}, {181, 198}},
      {"single", 2, 1, {218, 196, 191, 179, 217, 196, 192, 179}, {180, 195}},
      {"double horizontal", 3, 1, {213, 205, 184, 179, 190, 205, 212, 179}, {181, 198}},
      {"double vertical", 4, 1, {214, 196, 183, 186, 189, 196, 211, 186}, {180, 195}},
      {"solid, title on top", 5, 1, solid, {223, 223}},
      {"solid, title at the bottom", 5, 4, solid, {220, 220}},
      {"solid, place 7 on top", 5, 7, solid, {220, 220}},
      {"caller's characters", Frame(mine), 1, mine, {'2', '2'}},
      {"style above 5", 9, 1, blank, {32, 32}},
      {"negative style", -1, 1, blank, {32, 32}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    vp.console.Active() = background;
    DrawBox("T", r.place, 3, 3, 6, 12, 112, r.frame, 0, 0);
    // Places 1, 4 and 7 put the left bracket in column L + 2.
    const int titleRow = (r.place == 4) ? 6 : 3;
    const CellSet title = Rect(titleRow, 5, titleRow, 7);
    ExpectFramedWindow(vp, 3, 3, 6, 12, r.slots, 112, title);
    EXPECT_EQ(At(titleRow, 5), (Cell{r.bracket[0], 112}));
    EXPECT_EQ(At(titleRow, 6), (Cell{'T', 112}));
    EXPECT_EQ(At(titleRow, 7), (Cell{r.bracket[1], 112}));
  }
}

TEST_F(DrawBoxTest, TitlePlaces) {
  struct Row {
    int16_t place;
    std::string title;
    int row, firstColumn;
  };
  // Rows 5-10, columns 20-59: W = 40.
  const std::string longest(35, 'L');  // W - 5 characters
  // For "ABCD" the centred bracket is at 20 + 40 / 2 - (4 + 2) / 2 = 37 and the right-aligned one
  // at 20 + 40 - 4 - 4 = 52. With three letters, (3 + 2) / 2 rounds down to 2, hence 38. Places
  // outside 1-6 fall back to place 1.
  for (const Row& r : {Row{1, "ABCD", 5, 22}, Row{2, "ABCD", 5, 37}, Row{3, "ABCD", 5, 52},
                       Row{4, "ABCD", 10, 22}, Row{5, "ABCD", 10, 37}, Row{6, "ABCD", 10, 52},
                       Row{0, "ABCD", 5, 22}, Row{7, "ABCD", 5, 22}, Row{2, "ABC", 5, 38},
                       Row{1, longest, 5, 22}}) {
    SCOPED_TRACE(::testing::Message() << "place " << r.place << " title " << r.title);
    vp.console.Active() = background;
    DrawBox(r.title, r.place, 5, 20, 10, 59, 112, 1, 0, 0);
    const int n = static_cast<int>(r.title.size());
    EXPECT_EQ(At(r.row, r.firstColumn), (Cell{181, 112}));
    EXPECT_EQ(vp.console.Text(r.row, r.firstColumn + 1, r.firstColumn + n), r.title);
    EXPECT_EQ(At(r.row, r.firstColumn + n + 1), (Cell{198, 112}));
    ExpectFramedWindow(vp, 5, 20, 10, 59, {201, 205, 187, 186, 188, 205, 200, 186}, 112,
                       Rect(r.row, r.firstColumn, r.row, r.firstColumn + n + 1));
  }
}

// Only the title's letters get the swapped attribute. The brackets change just the character of a
// cell, so they keep the attribute the frame gave it.
TEST_F(DrawBoxTest, NegativePlaceSwapsTheTitleColoursButNotTheBrackets) {
  DrawBox("ERROR", -4, 10, 10, 14, 70, 116, 2, 0, 0);
  EXPECT_EQ(At(14, 12), (Cell{180, 116}));
  for (int column = 13; column <= 17; ++column) EXPECT_EQ(At(14, column).attribute, 71) << column;
  EXPECT_EQ(vp.console.Text(14, 13, 17), "ERROR");
  EXPECT_EQ(At(14, 18), (Cell{195, 116}));
  EXPECT_EQ(At(10, 12), (Cell{196, 116}));  // nothing on the top edge

  // Blink becomes the foreground's intensity; the old intensity is dropped.
  struct Swap {
    int16_t attribute;
    uint8_t swapped;
  };
  // 0x9E has high half 9 and low half 0xE; the low half loses its intensity bit and becomes 6,
  // giving 0x69. That is also why 7 and 15 both give 112. Of 0x170 only the low byte 0x70 counts,
  // which gives 7.
  for (const Swap& s : {Swap{116, 71}, Swap{0x9E, 0x69}, Swap{7, 112}, Swap{15, 112}, Swap{0x170, 7}}) {
    SCOPED_TRACE(s.attribute);
    DrawBox("X", -1, 20, 1, 20, 10, s.attribute, 1, 0, 0);
    // Place 1 puts the left bracket in column 1 + 2 = 3, so the title's single letter is in column
    // 4.
    EXPECT_EQ(At(20, 4).attribute, s.swapped);
  }
}

// Every shadow is the window's outline moved by one row and two columns. Code 2 moves it up and
// left, so the strip lies on row 9 from column 18 to 28 and the bar covers columns 18-19 on rows
// 9-11.
TEST_F(DrawBoxTest, ShadowCodes) {
  struct Row {
    int16_t code;
    CellSet shadow;
  };
  // Window rows 10-12, columns 20-30.
  const std::vector<Row> rows{
      {2, Union(Rect(9, 18, 9, 28), Rect(9, 18, 11, 19))},
      {3, Union(Rect(9, 22, 9, 32), Rect(9, 31, 11, 32))},
      {4, Union(Rect(13, 22, 13, 32), Rect(11, 31, 13, 32))},
      {5, Union(Rect(13, 18, 13, 28), Rect(11, 18, 13, 19))},
      {0, {}}, {1, {}}, {6, {}}, {-5, Union(Rect(13, 18, 13, 28), Rect(11, 18, 13, 19))},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    vp.console.Active() = background;
    DrawBox("", 0, 10, 20, 12, 30, 112, 1, r.code, 0);
    CellSet drawn = Rect(10, 20, 12, 30);
    // The strip and the bar never reach into the window, so the expected change is simply both
    // sets together.
    drawn.insert(r.shadow.begin(), r.shadow.end());
    EXPECT_EQ(Changed(background, vp.console.Active()), drawn);
    for (const auto& [row, column] : r.shadow) EXPECT_EQ(At(row, column), (Cell{LetterOf(row), 8}));
  }
}

// Only the low byte of the sound counts, so 258 (256 + 2) beeps like 2. Sound 7 does nothing
// although 7 is the bell's character, and sound 1 stays silent because the positive shadow means
// no growth.
TEST_F(DrawBoxTest, SoundCodesAtTheEnd) {
  struct Row {
    int16_t sound;
    bool beep;
    int bells;
  };
  for (const Row& r : {Row{0, false, 0}, Row{2, true, 0}, Row{258, true, 0}, Row{3, false, 1},
                       Row{7, false, 0}, Row{1, false, 0}}) {
    SCOPED_TRACE(r.sound);
    VirtualPlatform fresh;
    const uint64_t start = fresh.clock.Now();
    DrawBox("", 0, 10, 10, 14, 70, 116, 2, 4, r.sound);
    // The window does not grow, so a single fill passes before the sound starts. The beep comes
    // after the final Present, and the bell takes no time on the clock.
    const uint64_t done = start + kFillCounts;
    if (r.beep) {
      EXPECT_EQ(fresh.speaker.Events(),
                (std::vector<ToneEvent>{{ToneEvent::Kind::On, done, 880}, {ToneEvent::Kind::Off, done + 2000}}));
    } else {
      EXPECT_TRUE(fresh.speaker.Events().empty());
      EXPECT_EQ(fresh.clock.Now(), done);
    }
    EXPECT_EQ(fresh.console.Bells(), r.bells);
  }
}

TEST_F(DrawBoxTest, CellsPastTheScreenAreClipped) {
  // Reaching past the bottom-right corner, growing, with its shadow wholly off the screen.
  DrawBox("OFF THE EDGE", 1, 22, 70, 27, 85, 112, 1, -4, 1);
  // The frame's bottom and right edges lie at row 27 and column 85, so the cell at 25,80 belongs
  // to the blank inside and only the top and left edges can be seen.
  EXPECT_EQ(Changed(background, vp.console.Active()), Rect(22, 70, 25, 80));
  EXPECT_EQ(At(22, 70), (Cell{201, 112}));
  EXPECT_EQ(At(22, 71), (Cell{205, 112}));
  EXPECT_EQ(At(22, 72), (Cell{181, 112}));
  EXPECT_EQ(vp.console.Text(22, 73, 80), "OFF THE ");
  EXPECT_EQ(At(25, 70), (Cell{186, 112}));
  EXPECT_EQ(At(25, 80), (Cell{' ', 112}));

  // Reaching before the top-left corner, its shadow off the screen too.
  vp.console.Active() = background;
  // The centred arithmetic is not involved here: rows -5 to 2 and columns -5 to 3 leave only the
  // bottom right part visible, with its corner at 2,3.
  DrawBox("", 0, -5, -5, 2, 3, 112, 2, -2, 0);
  EXPECT_EQ(Changed(background, vp.console.Active()), Rect(1, 1, 2, 3));
  EXPECT_EQ(At(1, 3), (Cell{179, 112}));
  EXPECT_EQ(At(2, 1), (Cell{196, 112}));
  EXPECT_EQ(At(2, 3), (Cell{217, 112}));
}

TEST_F(DrawBoxTest, AWindowOverTheWholeCoordinateRangeIsPaintedWhereTheScreenIs) {
  // 65,536 rows of 65,536 columns: only the screen's share is painted, yet every row
  // keeps its period of the fill.
  const uint64_t start = vp.clock.Now();
  // The corners are widened to int before the height is worked out, so 32767 + 32768 + 1 = 65536
  // does not overflow. The height is far above 51, so no wait comes before the rows and the time
  // is the rows' periods alone.
  DrawBox("", 0, INT16_MIN, INT16_MIN, INT16_MAX, INT16_MAX, 113, 0, 0, 0);
  EXPECT_EQ(vp.clock.Now() - start, 65536u * 768u);
  EXPECT_EQ(Changed(background, vp.console.Active()), Rect(1, 1, 25, 80));
  EXPECT_EQ(At(13, 40), (Cell{' ', 113}));
}

}  // namespace
}  // namespace screen
