/*
 * Simulates the devices of a platform on one clock that moves only when a pause, a sound or an
 * input wait advances it, so nothing really sleeps. Scheduled actions run from RunDue when the
 * clock is advanced or its time is asked for, while keys and mouse states lie in InputScript until
 * Collect finds them due. The chained calls of VirtualPlatform place events along scriptTime_,
 * which can run ahead of the clock.
 */
#include "platform/virtual/virtual_platform.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unistd.h>

namespace platform::virt {
namespace {
float SecondsOfDay(uint64_t counts) {
  return static_cast<float>(std::fmod(static_cast<double>(counts) / kTimerCountsPerSecond, 86400.0));
}
}  // namespace

// ---- clock ----

VirtualClock::VirtualClock(double startSecondsSinceMidnight)
    : startCounts_(static_cast<uint64_t>(startSecondsSinceMidnight * kTimerCountsPerSecond)) {}

uint16_t VirtualClock::TimerChannel0Count() {
  // Due actions run before the time is read, so one that sets the time of day already shows in the
  // result.
  RunDue();
  // The channel counts down, so its count is the negated count of timer steps.
  return static_cast<uint16_t>(0u - static_cast<uint16_t>(startCounts_ + now_));
}

uint32_t VirtualClock::BiosTicks() {
  RunDue();
  return static_cast<uint32_t>(((startCounts_ + now_) / kTimerCountsPerTick) % kTicksPerDay);
}


float VirtualClock::SecondsSinceMidnight() {
  RunDue();
  return SecondsOfDay(startCounts_ + now_);
}

void VirtualClock::SetTimeOfDay(double secondsSinceMidnight) {
  // A whole day of counts added keeps the time of day and the sum above Now.
  const auto day = static_cast<uint64_t>(86400.0 * kTimerCountsPerSecond);
  const auto wanted = static_cast<uint64_t>(secondsSinceMidnight * kTimerCountsPerSecond);
  // If now_ is 100 counts into a day and 40 is wanted, the start becomes day - 60, and the sum is
  // again 40 past a whole day.
  startCounts_ = wanted + day - now_ % day;
}

void VirtualClock::Pause(uint32_t timerCounts) {
  // A pause of zero still moves one count, so a loop that polls without waiting reaches the next
  // event or the idle limit.
  Advance(std::max<uint32_t>(timerCounts, 1));
  // Ends a program that goes on waiting after its script has run out: with the last event at 1000
  // and a limit of 500, a pause ending at 1500 returns and one ending at 1501 throws.
  if (now_ > lastEvent_ + idleLimit_) throw ScriptExhausted{now_};
}

void VirtualClock::Advance(uint64_t counts) {
  // The clock jumps to its end value first, so an action due midway runs with the later time.
  // There is no idle check here, unlike in Pause.
  now_ += counts;
  RunDue();
}

void VirtualClock::Schedule(uint64_t atCounts, std::function<void()> action) {
  NoteEvent(atCounts);
  actions_.emplace_back(atCounts, std::move(action));
  // The sort is stable so that actions set for the same count run in the order they were
  // scheduled.
  std::stable_sort(actions_.begin(), actions_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
}

void VirtualClock::RunDue() {
  while (!actions_.empty() && actions_.front().first <= now_) {
    auto action = std::move(actions_.front().second);
    // Removed before it runs: the action may schedule others, which changes the vector, or ask for
    // the time, which enters RunDue again and would otherwise repeat it.
    actions_.erase(actions_.begin());
    action();
  }
}

void VirtualClock::NoteEvent(uint64_t atCounts) { lastEvent_ = std::max(lastEvent_, atCounts); }

// ---- keys and mouse ----

bool InputScript::Due() const {
  const uint64_t now = clock_.Now();
  return (!keys_.empty() && keys_.front().atCounts <= now) ||
         (statesHanded_ < states_.size() && states_[statesHanded_].atCounts <= now);
}

// Handed keys leave their queue, but mouse states stay in states_, where statesHanded_ is the
// index of the first one still to come.
void InputScript::Hand(std::deque<std::string>& keys, std::vector<MouseReport>& reports) {
  const uint64_t now = clock_.Now();
  while (!keys_.empty() && keys_.front().atCounts <= now) {
    keys.push_back(std::move(keys_.front().key));
    keys_.pop_front();
  }
  // A change of state is what the mouse reports: a press or release per button that
  // changed, or a motion.
  for (; statesHanded_ < states_.size() && states_[statesHanded_].atCounts <= now; ++statesHanded_) {
    const State& s = states_[statesHanded_];
    int held = last_.buttons;
    bool reported = false;
    for (int button = 0; button < 3; ++button) {
      const int bit = 1 << button;
      if ((held & bit) == (s.buttons & bit)) continue;
      // The mask changes one button at a time, so a report shows the buttons after its own change:
      // going from 1 to 2 releases button 0 with mask 0, then presses button 1 with mask 2.
      held ^= bit;
      const bool press = (s.buttons & bit) != 0;
      reports.push_back(MouseReport{s.column, s.row, held, button, press, !press});
      reported = true;
    }
    // A button report already carries the new position, so a motion is reported only when no
    // button changed.
    if (!reported && (s.column != last_.column || s.row != last_.row)) {
      reports.push_back(MouseReport{s.column, s.row, held, -1, false, false});
    }
    last_ = s;
  }
}

void InputScript::Collect(std::deque<std::string>& keys, std::vector<MouseReport>& reports,
                          uint32_t waitCounts) {
  clock_.RunDue();
  // Time passes only if nothing is due, and by no more than pollSlice_, so Collect may come back
  // with nothing before the requested wait is over.
  if (!Due() && waitCounts != 0) clock_.Pause(std::min(waitCounts, pollSlice_));
  Hand(keys, reports);
}

void InputScript::TypeAt(uint64_t atCounts, std::string keyString) {
  clock_.NoteEvent(atCounts);
  // upper_bound places a key after those of the same time, which keeps typed text in order.
  const auto at = std::upper_bound(keys_.begin(), keys_.end(), atCounts,
                                   [](uint64_t t, const Timed& k) { return t < k.atCounts; });
  keys_.insert(at, Timed{atCounts, std::move(keyString)});
}

void InputScript::StateAt(uint64_t atCounts, int column, int row, int buttons) {
  clock_.NoteEvent(atCounts);
  // The search starts behind the states already handed over, since an insertion among them would
  // shift the index; a state set for a past time is simply the next one reported.
  const auto at = std::upper_bound(states_.begin() + static_cast<long>(statesHanded_), states_.end(), atCounts,
                                   [](uint64_t t, const State& s) { return t < s.atCounts; });
  states_.insert(at, State{atCounts, column, row, buttons});
}

// ---- speaker ----

void VirtualSpeaker::ToneOn(uint16_t divisor) {
  on_ = true;
  events_.push_back({ToneEvent::Kind::On, clock_.Now(), divisor});
}

void VirtualSpeaker::ToneOff() {
  on_ = false;
  events_.push_back({ToneEvent::Kind::Off, clock_.Now()});
}

void VirtualSpeaker::Sound(double toneHz, double durationTicks) {
  // Recorded before the clock moves, so the event carries the start of the sound.
  events_.push_back({ToneEvent::Kind::Sound, clock_.Now(), 0, toneHz, durationTicks});
  clock_.Advance(static_cast<uint64_t>(std::llround(durationTicks * kTimerCountsPerTick)));
}

// ---- console ----

void VirtualConsole::Present() {
  ++presents_;
  if (recording_) frames_.push_back(Active());
}

std::string VirtualConsole::Text(int row, int first, int last) const {
  std::string text;
  for (int column = first; column <= last; ++column) {
    text += static_cast<char>(At(row, column).character);
  }
  return text;
}

// ---- runner ----

void VirtualRunner::Launch(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> run{program};
  run.insert(run.end(), arguments.begin(), arguments.end());
  // Noted before player_ is called, so the player finds its own launch already in the record.
  runs_.push_back(run);
  if (player_) player_(program, arguments);
}

// ---- the whole platform ----

namespace {
DriveMap DriveCOnly(const std::filesystem::path& folder) {
  DriveMap drives;
  // Drives count from A at 0, which puts C in slot 2.
  drives['C' - 'A'] = folder;
  return drives;
}
}  // namespace

// files takes its path from temp, so temp must be declared before files in the class.
VirtualPlatform::VirtualPlatform(Adapter adapter)
    : temp(std::make_unique<test_support::ScratchFolder>()),
      console(adapter),
      files(std::make_unique<DosFiles>(DriveCOnly(temp->Path()), temp->Path())),
      platform{keyboard, console, clock, speaker, mouse, *files, runner, process} {
  previous_ = Install(&platform);
}

VirtualPlatform::VirtualPlatform(DriveMap drives, const std::filesystem::path& startFolder,
                                 Adapter adapter)
    : console(adapter),
      files(std::make_unique<DosFiles>(std::move(drives), startFolder)),
      platform{keyboard, console, clock, speaker, mouse, *files, runner, process} {
  previous_ = Install(&platform);
}

// Nested platforms must end in the reverse order of their creation, or one that is already gone
// could be installed again.
VirtualPlatform::~VirtualPlatform() { Install(previous_); }

uint64_t VirtualPlatform::ScriptTime() {
  // With the clock at 500 and the script at 300 the next event lands at 500; a script that is
  // ahead keeps its own time.
  scriptTime_ = std::max(scriptTime_, clock.Now());
  return scriptTime_;
}

VirtualPlatform& VirtualPlatform::Key(std::string keyString) {
  script.TypeAt(ScriptTime(), std::move(keyString));
  return *this;
}

VirtualPlatform& VirtualPlatform::Keys(std::string_view characters) {
  for (const char ch : characters) Key(std::string(1, ch));
  return *this;
}

VirtualPlatform& VirtualPlatform::Wait(uint64_t counts) {
  scriptTime_ = ScriptTime() + counts;
  // Noting the end makes a closing wait count as an event, so the idle limit runs from there. The
  // clock itself does not move.
  clock.NoteEvent(scriptTime_);
  return *this;
}

VirtualPlatform& VirtualPlatform::Mouse(int column, int row, int buttons) {
  script.StateAt(ScriptTime(), column, row, buttons);
  return *this;
}

VirtualPlatform& VirtualPlatform::Do(std::function<void()> action) {
  // The action is only queued here; it runs inside RunDue once the clock has reached the script's
  // time.
  clock.Schedule(ScriptTime(), std::move(action));
  return *this;
}

}  // namespace platform::virt
