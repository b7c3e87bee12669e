#pragma once
// Where the DOS keyboard and mouse driver get their input from: the terminal's decoder
// on the real machine, the test's script on the virtual one. A source only hands over
// keys and mouse reports as they come; every DOS rule about them (the typed-ahead
// queue, the second half of an extended key, flushes, release counts, the pointer)
// lives once, in DosInput.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct MouseReport {
  int column = 1;   // 1-based cells
  int row = 1;
  int buttons = 0;  // after this report: bit 0 left, bit 1 right, bit 2 middle
  int button = -1;  // the button pressed or released (0 left, 1 right, 2 middle), -1 for motion
  bool press = false;
  bool release = false;
  // A press whose release came with it (a touchpad tap, in one read): the first
  // buttons request after it sees the button held, whatever took the release first.
  bool holdUntilSeen = false;
  friend bool operator==(const MouseReport&, const MouseReport&) = default;
};

// A wait with no limit: until input comes (or a signal asks the program to look).
inline constexpr uint32_t kWaitForInput = UINT32_MAX;

class InputSource {
 public:
  virtual ~InputSource() = default;

  // Appends the keys (Key strings) and mouse reports that have come, in order. When
  // nothing has come yet, first waits up to waitCounts timer counts for something.
  virtual void Collect(std::deque<std::string>& keys, std::vector<MouseReport>& reports,
                       uint32_t waitCounts) = 0;
  // Drops a key that is still being put together (an Escape in its wait for the rest
  // of a sequence): a flush must not let it through later.
  virtual void DropPartialKey() {}

  virtual bool MousePresent() const = 0;
  // Called before every mouse request; a source that must first switch reporting on
  // does it here.
  virtual void MouseInUse() {}
  // The pointer shows at this cell (an index into the text buffer), or nowhere.
  virtual void ShowPointer(std::optional<int> cellIndex) { (void)cellIndex; }
};

}  // namespace platform
