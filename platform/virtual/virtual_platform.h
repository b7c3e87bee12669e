#pragma once
// The virtual platform the tests run everything above the platform on: a clock that
// moves only when the program waits or polls, keys and mouse events scripted on that
// clock, recorded tones, a recording console, a runner a test plays the unzip program
// in, and the real DOS file world over a temporary folder. The same script gives the
// same screens and the same clock every time.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos_input.h"
#include "platform/input_source.h"
#include "platform/platform.h"
#include "testing/scratch_folder.h"

namespace platform::virt {

// Thrown when the program keeps waiting after the script has run out.
struct ScriptExhausted {
  uint64_t atCounts;
};

inline constexpr uint64_t CountsFromMs(double ms) {
  // Durations are never negative, and std::llround is not constexpr.
  return static_cast<uint64_t>(ms * kTimerCountsPerSecond / 1000.0 + 0.5);  // NOLINT(bugprone-incorrect-roundings)
}

class VirtualClock final : public Clock {
 public:
  // The clock starts at this time of day.
  explicit VirtualClock(double startSecondsSinceMidnight = 10 * 3600.0);

  uint16_t TimerChannel0Count() override;
  uint32_t BiosTicks() override;
  float SecondsSinceMidnight() override;
  void Pause(uint32_t timerCounts) override;

  // Timer counts since the clock started.
  uint64_t Now() const { return now_; }
  // Moves the time of day (not Now) so that it reads this many seconds since midnight
  // at this moment; for tests that start just before midnight.
  void SetTimeOfDay(double secondsSinceMidnight);
  // Moves the clock on and runs the scripted actions that have come due.
  void Advance(uint64_t counts);
  // Scripted actions, run once the clock has reached their time.
  void Schedule(uint64_t atCounts, std::function<void()> action);
  void RunDue();
  // Waiting past the last scheduled event by more than this throws ScriptExhausted.
  void SetIdleLimit(uint64_t counts) { idleLimit_ = counts; }
  void NoteEvent(uint64_t atCounts);

 private:
  uint64_t startCounts_;
  uint64_t now_ = 0;
  uint64_t lastEvent_ = 0;
  uint64_t idleLimit_ = CountsFromMs(60000);
  std::vector<std::pair<uint64_t, std::function<void()>>> actions_;
};

// The script's keys and mouse states, handed over once the clock reaches their time;
// the DOS keyboard and mouse driver above it are the ones the terminal uses.
class InputScript final : public InputSource {
 public:
  explicit InputScript(VirtualClock& clock) : clock_(clock) {}

  void Collect(std::deque<std::string>& keys, std::vector<MouseReport>& reports,
               uint32_t waitCounts) override;
  bool MousePresent() const override { return present_; }

  // The key becomes waiting at this time.
  void TypeAt(uint64_t atCounts, std::string keyString);
  // From this time on the pointer is at this cell with these buttons held
  // (bit 0 left, bit 1 right, bit 2 middle).
  void StateAt(uint64_t atCounts, int column, int row, int buttons);
  void SetMousePresent(bool present) { present_ = present; }
  // The longest an empty poll lets pass (default 1 ms).
  void SetPollSlice(uint32_t counts) { pollSlice_ = counts; }

 private:
  struct Timed {
    uint64_t atCounts;
    std::string key;
  };
  struct State {
    uint64_t atCounts;
    int column, row, buttons;
  };
  bool Due() const;
  void Hand(std::deque<std::string>& keys, std::vector<MouseReport>& reports);

  VirtualClock& clock_;
  std::deque<Timed> keys_;
  std::vector<State> states_;
  size_t statesHanded_ = 0;
  State last_{0, 1, 1, 0};
  bool present_ = true;
  uint32_t pollSlice_ = static_cast<uint32_t>(CountsFromMs(1));
};

struct ToneEvent {
  enum class Kind { On, Off, Sound } kind;
  uint64_t atCounts;
  uint16_t divisor = 0;     // On
  double toneHz = 0;        // Sound
  double durationTicks = 0; // Sound
  friend bool operator==(const ToneEvent&, const ToneEvent&) = default;
};

class VirtualSpeaker final : public Speaker {
 public:
  explicit VirtualSpeaker(VirtualClock& clock) : clock_(clock) {}
  void ToneOn(uint16_t divisor) override;
  void ToneOff() override;
  bool ToneIsOn() const override { return on_; }
  void Sound(double toneHz, double durationTicks) override;
  const std::vector<ToneEvent>& Events() const { return events_; }
  void ClearEvents() { events_.clear(); }

 private:
  VirtualClock& clock_;
  bool on_ = false;
  std::vector<ToneEvent> events_;
};

class VirtualConsole final : public Console {
 public:
  using Console::Console;
  void Present() override;
  int Presents() const { return presents_; }
  int Bells() const { return bells_; }
  // While recording, every Present keeps a copy of the active buffer.
  void Record(bool on) { recording_ = on; }
  const std::vector<TextBuffer>& Frames() const { return frames_; }

  // Reading the active buffer.
  Cell At(int row, int column) const { return Active()[CellIndex(row, column)]; }
  // Characters of columns first..last of a row, as code page 437 bytes.
  std::string Text(int row, int first = 1, int last = kColumns) const;

 protected:
  void Bell() override { ++bells_; }

 private:
  int presents_ = 0;
  int bells_ = 0;
  bool recording_ = false;
  std::vector<TextBuffer> frames_;
};

class VirtualRunner final : public CommandRunner {
 public:
  // Plays the program: gets the program name and arguments of each run.
  using Player = std::function<void(const std::string& program, const std::vector<std::string>& arguments)>;
  void SetPlayer(Player player) { player_ = std::move(player); }
  // Every launched run: the program name, then its arguments.
  const std::vector<std::vector<std::string>>& Runs() const { return runs_; }

 protected:
  void Launch(const std::string& program, const std::vector<std::string>& arguments) override;

 private:
  Player player_;
  std::vector<std::vector<std::string>> runs_;
};

class VirtualProcess final : public Process {
 public:
  std::string CommandTail() override { return tail_; }
  void IgnoreBreak() override { breakIgnored_ = true; }
  [[noreturn]] void Exit(int exitCode) override { throw ProgramExit{exitCode}; }

  void SetCommandTail(std::string tail) { tail_ = std::move(tail); }
  bool BreakIgnored() const { return breakIgnored_; }

 private:
  std::string tail_;
  bool breakIgnored_ = false;
};

// The unzip program's tests still name the scratch folder so.
using TempFolder = test_support::ScratchFolder;

class VirtualPlatform {
 public:
  // Drive C is a fresh temporary folder, the start folder its root.
  explicit VirtualPlatform(Adapter adapter = Adapter::Vga);
  // Given drives and start folder.
  VirtualPlatform(DriveMap drives, const std::filesystem::path& startFolder,
                  Adapter adapter = Adapter::Vga);
  ~VirtualPlatform();  // uninstalls itself
  VirtualPlatform(const VirtualPlatform&) = delete;
  VirtualPlatform& operator=(const VirtualPlatform&) = delete;

  // The script: keys and mouse states at the script's time, which starts at the
  // clock's time and moves on with Wait.
  VirtualPlatform& Key(std::string keyString);
  VirtualPlatform& Keys(std::string_view characters);  // one key per character
  VirtualPlatform& Wait(uint64_t counts);
  VirtualPlatform& WaitMs(double ms) { return Wait(CountsFromMs(ms)); }
  VirtualPlatform& Mouse(int column, int row, int buttons);
  VirtualPlatform& Do(std::function<void()> action);

  std::unique_ptr<test_support::ScratchFolder> temp;  // set when the platform made drive C itself
  VirtualClock clock;
  InputScript script{clock};
  DosInput input{script};
  DosKeyboard& keyboard = input.keyboard;
  DosMouse& mouse = input.mouse;
  VirtualSpeaker speaker{clock};
  VirtualConsole console;
  VirtualRunner runner;
  VirtualProcess process;
  std::unique_ptr<DosFiles> files;
  Platform platform;

  // Host folder of drive C when the platform made it.
  std::filesystem::path DriveC() const { return temp ? temp->Path() : std::filesystem::path{}; }

 private:
  uint64_t ScriptTime();
  uint64_t scriptTime_ = 0;
  Platform* previous_ = nullptr;
};

}  // namespace platform::virt
