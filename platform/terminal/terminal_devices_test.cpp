// The mouse driver, clock, speaker and child-output filter on real descriptors.

#include <gtest/gtest.h>

#include "platform/dos_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/terminal/child_output_filter.h"
#include "platform/terminal/terminal_clock.h"
#include "platform/terminal/terminal_console.h"
#include "platform/terminal/terminal_input.h"
#include "platform/terminal/terminal_source.h"
#include "platform/terminal/terminal_restore.h"
#include "platform/terminal/terminal_io.h"
#include "platform/terminal/terminal_speaker.h"
#include "testing/vterm_reader.h"

namespace platform::terminal {
namespace {

// Stands in for one direction of the terminal. Only the read end is non-blocking, so ReadAll can
// drain what is there and return instead of hanging on an empty pipe.
struct Pipe {
  Pipe() {
    if (pipe2(ends, O_CLOEXEC) != 0) std::abort();
    fcntl(ends[0], F_SETFL, O_NONBLOCK);  // a test pipe, not the shared terminal
  }
  ~Pipe() {
    close(ends[0]);
    close(ends[1]);
  }
  // The ! uses the result of write, since a cast to void alone does not quiet GCC's unused-result
  // warning.
  void Write(const std::string& bytes) { (void)!write(ends[1], bytes.data(), bytes.size()); }
  std::string ReadAll() {
    std::string text;
    char bytes[4096];
    for (ssize_t n; (n = read(ends[0], bytes, sizeof bytes)) > 0;) text.append(bytes, static_cast<size_t>(n));
    return text;
  }
  int ends[2]{};
};

class MouseTest : public ::testing::Test {
 protected:
  struct Registers {
    int16_t ax, bx, cx, dx;
  };
  // Interrupt33 changes its arguments in place, so the copy in r carries the registers in and the
  // answer out.
  Registers Call(int16_t ax, int16_t bx = 0) {
    Registers r{ax, bx, 0, 0};
    dos.mouse.Interrupt33(r.ax, r.bx, r.cx, r.dx);
    return r;
  }

  // The order of these members matters: each is built from ones above it, and the pipes, destroyed
  // last, keep their descriptors open for the rest.
  Pipe fromTerminal, toTerminal;
  TerminalInput input{fromTerminal.ends[0], true};
  TerminalConsole console{Adapter::Vga, toTerminal.ends[1], RenderOptions{}};
  TerminalRestore restore;
  TerminalSource source{true, input, console, toTerminal.ends[1], restore};
  DosInput dos{source};
};

TEST_F(MouseTest, ReportingStartsAtTheFirstRequestAndStopsInReverseOrder) {
  EXPECT_EQ(toTerminal.ReadAll(), "");
  Call(3);
  EXPECT_EQ(toTerminal.ReadAll(), "\x1b[?1000h\x1b[?1002h\x1b[?1006h");
  Call(3);
  EXPECT_EQ(toTerminal.ReadAll(), "") << "switched on once";
  restore.Restore();
  EXPECT_EQ(toTerminal.ReadAll(), "\x1b[?1006l\x1b[?1002l\x1b[?1000l");
  restore.Restore();
  EXPECT_EQ(toTerminal.ReadAll(), "") << "restore runs once";
}

TEST_F(MouseTest, PositionInPixelsButtonsAndReleaseCounts) {
  fromTerminal.Write("\x1b[<0;41;13M");  // left pressed at column 41, row 13
  Registers r = Call(3);
  EXPECT_EQ(r.bx, 1);
  // Cells count from 1 and are 8 pixels each way: (41 - 1) * 8 = 320 across and (13 - 1) * 8 = 96
  // down.
  EXPECT_EQ(r.cx, 320);
  EXPECT_EQ(r.dx, 96);

  // Left released, pressed and released again at column 2, row 3, then right pressed at column 5,
  // row 6 and kept down.
  fromTerminal.Write("\x1b[<0;41;13m\x1b[<0;2;3M\x1b[<0;2;3m\x1b[<2;5;6M");
  Call(3);  // each press is seen held by one request before what follows it
  Call(3);
  r = Call(6, 0);
  EXPECT_EQ(r.ax, 2) << "right held now";
  EXPECT_EQ(r.bx, 2) << "two left releases";
  // The place of the last left release, (2 - 1) * 8 and (3 - 1) * 8, not that of the later right
  // press, which would give 32 and 40.
  EXPECT_EQ(r.cx, 8);
  EXPECT_EQ(r.dx, 16) << "where the last one was";
  EXPECT_EQ(Call(6, 0).bx, 0) << "the count starts again";
  // The right button is 2 in the terminal's report but 1 in this request. It is still held here,
  // so no release is counted until the report below.
  EXPECT_EQ(Call(6, 1).bx, 0);
  fromTerminal.Write("\x1b[<2;5;6m");
  EXPECT_EQ(Call(6, 1).bx, 1);

  // A function the driver does not handle must hand the registers back as they came.
  Registers untouched = Call(9, 7);
  EXPECT_EQ(untouched.ax, 9);
  EXPECT_EQ(untouched.bx, 7);
}

TEST_F(MouseTest, ATapThatCameInOneReadIsSeenHeldOnce) {
  fromTerminal.Write("\x1b[<0;41;13M\x1b[<0;41;13m");  // a touchpad tap: both in one write
  EXPECT_EQ(Call(3).bx, 1) << "the press is seen";
  EXPECT_EQ(Call(3).bx, 0) << "then the release";
  EXPECT_EQ(Call(6, 0).bx, 1);
  // A keyboard status call that takes the press first: the first function 3 after it
  // still sees the button held, once.
  fromTerminal.Write("\x1b[<0;41;13M\x1b[<0;41;13m");
  EXPECT_FALSE(dos.keyboard.InputReady());
  EXPECT_EQ(Call(3).bx, 1);
  EXPECT_EQ(Call(3).bx, 0);
}

TEST_F(MouseTest, PointerIsShownWhileTheCounterIsZero) {
  // Code 35 is 32 for motion plus 3 for no button, so this moves the pointer without a press.
  fromTerminal.Write("\x1b[<35;3;2M");  // the pointer moved to column 3, row 2
  console.ClearScreen();
  test_support::VtermReader term;
  term.Write(toTerminal.ReadAll());
  Call(1);  // counter -1 -> 0: shown
  term.Write(toTerminal.ReadAll());
  const test_support::ShownCell shown = term.At(2, 3);
  // Attribute 7 is grey on black; swapping the two puts colour 7 in the background, where a blank
  // cell can show it.
  EXPECT_EQ(shown.bg.indexed.idx, 7) << "the inverted cell of a blank in attribute 7";
  Call(2);  // hidden, counter -1
  Call(2);  // counter -2
  Call(1);  // -1: still hidden
  term.Write(toTerminal.ReadAll());
  EXPECT_EQ(term.At(2, 3).bg.indexed.idx, 0);
  Call(1);  // 0: shown again
  term.Write(toTerminal.ReadAll());
  EXPECT_EQ(term.At(2, 3).bg.indexed.idx, 7);
}

// The keyboard on the terminal's bytes, with the key decoder's real timing.
class KeyboardTest : public ::testing::Test {
 protected:
  Pipe fromTerminal, toTerminal;
  TerminalInput input{fromTerminal.ends[0], true};
  TerminalConsole console{Adapter::Vga, toTerminal.ends[1], RenderOptions{}};
  TerminalRestore restore;
  TerminalSource source{false, input, console, toTerminal.ends[1], restore};
  DosInput dos{source};
  // Whether a key comes within this many milliseconds.
  bool KeyWithin(int ms) {
    // Bounds the wait inside a single look for a key, in timer counts: 10 ms is about 23864. The
    // loop below bounds the whole.
    dos.keyboard.SetWaitLimit(static_cast<uint32_t>(ms * kTimerCountsPerSecond / 1000));
    const auto end = MonotonicMs() + ms;
    while (MonotonicMs() < end) {
      if (dos.keyboard.InputReady()) return true;
    }
    return false;
  }
};

TEST_F(KeyboardTest, AFlushDropsTheEscapeTheDecoderStillHolds) {
  fromTerminal.Write("\x1b");  // typed during an animation, read by the flush
  dos.keyboard.FlushInput();
  // Twice the time after which a lone Escape becomes a key, so one still held by the decoder would
  // have shown up by now.
  EXPECT_FALSE(KeyWithin(2 * kLoneEscapeMs)) << "the Escape does not come later";

  // Reading the 'a' leaves the Escape unfinished in the decoder, where emptying the queue of
  // finished keys alone would miss it.
  fromTerminal.Write("a\x1b");  // one write: the key that ends a wait, then Escape
  EXPECT_EQ(dos.keyboard.ReadCharNoEcho(), 'a');
  dos.keyboard.FlushBiosBuffer();
  EXPECT_FALSE(KeyWithin(2 * kLoneEscapeMs));

  fromTerminal.Write("\x1b");  // a sequence whose first byte a flush dropped
  dos.keyboard.FlushInput();
  fromTerminal.Write("[A");
  EXPECT_FALSE(KeyWithin(2 * kLoneEscapeMs)) << "neither Up nor [ and A";

  fromTerminal.Write("b");
  // Dropping the tail of the cut sequence must not swallow later typing. InputReady only looks, so
  // PollKey can still fetch the key.
  EXPECT_TRUE(KeyWithin(2 * kLoneEscapeMs));
  EXPECT_EQ(dos.keyboard.PollKey(), "b");
}

TEST_F(KeyboardTest, AnIdlePollSleepsUntilAKeyComes) {
  const long long start = MonotonicMs();
  std::thread typist([&] {
    usleep(150000);
    fromTerminal.Write("k");
  });
  const std::string key = dos.keyboard.PollKey();  // one call, no time limit
  typist.join();
  EXPECT_EQ(key, "k");
  // The typist waits 150 ms, so a poll that returned without sleeping would fail here; 10 ms are
  // left for rounding and timing.
  EXPECT_GE(MonotonicMs() - start, 140);
}

TEST(TerminalConsole, DeferredChangesShowInOneWriteWhenTheProgramWaits) {
  Pipe toTerminal, fromTerminal;
  TerminalConsole console{Adapter::Vga, toTerminal.ends[1], RenderOptions{}};
  console.DeferUntilFlush();
  console.Active()[CellIndex(2, 2)] = Cell{'A', 7};
  console.Present();
  console.Active()[CellIndex(2, 3)] = Cell{'B', 7};
  console.Present();
  EXPECT_EQ(toTerminal.ReadAll(), "") << "nothing yet";

  TerminalInput input{fromTerminal.ends[0], true};
  TerminalRestore restore;
  TerminalSource source{false, input, console, toTerminal.ends[1], restore};
  DosInput dos{source};
  // One timer count, so that the poll returns almost at once although no key ever comes.
  dos.keyboard.SetWaitLimit(1);
  dos.keyboard.PollKey();  // looking for a key shows what was drawn
  const std::string bytes = toTerminal.ReadAll();
  // One cursor move and one colour setting cover both neighbouring cells, which shows that the two
  // Presents were merged. The search allows other bytes around them.
  EXPECT_NE(bytes.find("\x1b[2;2H\x1b[0;37;40mAB"), std::string::npos) << bytes;
}

TEST(TerminalMouseAbsent, LeavesTheRegistersAndTheTerminalAlone) {
  Pipe fromTerminal, toTerminal;
  TerminalInput input{fromTerminal.ends[0], true};
  TerminalConsole console{Adapter::Vga, toTerminal.ends[1], RenderOptions{}};
  TerminalRestore restore;
  TerminalSource source{false, input, console, toTerminal.ends[1], restore};
  DosInput dos{source};
  // Function 3 is the request that switches reporting on in MouseTest. Four different values make
  // any changed or swapped register visible.
  int16_t ax = 3, bx = 4, cx = 5, dx = 6;
  dos.mouse.Interrupt33(ax, bx, cx, dx);
  EXPECT_EQ(ax, 3);
  EXPECT_EQ(bx, 4);
  EXPECT_EQ(cx, 5);
  EXPECT_EQ(dx, 6);
  EXPECT_EQ(toTerminal.ReadAll(), "");
}

TEST(TerminalClock, ChannelCountIsTheNegatedTimerCount) {
  TerminalClock clock;
  // The channel has not been read yet, so the mark is still 0 and the pause counts from the
  // clock's creation.
  clock.Pause(23864);  // about 10 ms
  EXPECT_GE(clock.CountsSinceStart(), 23864u) << "a pause never ends early";
  const uint64_t before = clock.CountsSinceStart();
  const uint16_t channel = clock.TimerChannel0Count();
  const uint64_t after = clock.CountsSinceStart();
  const auto rising = static_cast<uint16_t>(0u - channel);
  // The subtraction in 16 bits stays right when the count wraps: with before at 65530 and the
  // reading at 65540, rising is 4, and 4 - 65530 gives 10.
  EXPECT_LE(static_cast<uint16_t>(rising - static_cast<uint16_t>(before)), after - before);
}

TEST(TerminalClock, APauseCountsFromTheLastReadingOfTheChannel) {
  TerminalClock clock;
  clock.TimerChannel0Count();
  // Longer than the pause, yet below the 100 ms after which Pause ignores an old reading and
  // counts from now; a sleep beyond that would make the full 10 ms pause run.
  usleep(30000);
  const uint64_t before = clock.CountsSinceStart();
  clock.Pause(23864);  // 10 ms after the reading: already past
  EXPECT_LT(clock.CountsSinceStart() - before, 23864u) << "a delay ends on its count, not a sleep later";
}

TEST(TerminalClock, TicksAndSecondsFollowTheTimeOfDay) {
  TerminalClock clock;
  const double seconds = LocalSecondsSinceMidnight();
  const uint32_t ticks = clock.BiosTicks();
  EXPECT_LT(ticks, kTicksPerDay);
  if (seconds > 1 && seconds < 86399) {  // not across midnight
    // Two ticks of room: rounding down loses up to one, and time passes between the two readings.
    EXPECT_NEAR(ticks, seconds * kTicksPerSecond, 2.0);
    EXPECT_NEAR(clock.SecondsSinceMidnight(), seconds, 1.0);
  }
}

TEST(TerminalSpeaker, AtMostOneBellForASoundEffect) {
  Pipe bell;
  TerminalSpeaker speaker(-1, bell.ends[1]);
  for (int k = 1; k <= 10; ++k) {  // a sweep of ten short tones
    // The values run from 1810, about 659 Hz, down to 10, which is beyond hearing; the tone counts
    // as on even then.
    speaker.ToneOn(static_cast<uint16_t>(2010 - 200 * k));
    EXPECT_TRUE(speaker.ToneIsOn());
    speaker.ToneOff();
  }
  EXPECT_FALSE(speaker.ToneIsOn());
  EXPECT_EQ(bell.ReadAll(), "\a");
  EXPECT_EQ(speaker.BellsRung(), 1);
}

TEST(TerminalSpeaker, InaudibleTonesRingNoBell) {
  Pipe bell;
  TerminalSpeaker speaker(-1, bell.ends[1]);
  speaker.ToneOn(10);  // 119 kHz: the sweeps' silent pause
  speaker.ToneOff();
  speaker.Sound(0, 0.01);
  EXPECT_EQ(bell.ReadAll(), "");
  EXPECT_FALSE(speaker.ToneIsOn());
}

TEST(ChildOutputFilter, SameResultHoweverTheOutputIsSplit) {
  // The literal is split after \x07 because the letters c, a and f would otherwise be read as more
  // hex digits.
  const std::string output =
      "\x1b[1;31mred\x1b[0m \xe2\x95\x90 \x1b]0;title\x07" "caf\xc3\xa9\r\n\x1b(Bx\ty\x01\x1b]2;t\x1b\\z\a";
  // Colours, titles, the character set switch and \x01 vanish, while tab, line end and the last
  // bell stay. The bell that ends the first title goes with it. The two UTF-8 characters become
  // the single bytes 0xCD and 0x82.
  const std::string expected = "red \xcd caf\x82\r\nx\tyz\a";
  ChildOutputFilter whole;
  EXPECT_EQ(whole.Filter(output), expected);
  ChildOutputFilter bytewise;
  std::string pieces;
  // Feeding single bytes cuts every escape sequence and UTF-8 character at each possible place, so
  // the filter has to carry its state from call to call.
  for (const char c : output) pieces += bytewise.Filter(std::string(1, c));
  EXPECT_EQ(pieces, expected);
}

}  // namespace
}  // namespace platform::terminal
