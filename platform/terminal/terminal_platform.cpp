#include "platform/terminal/terminal_platform.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

#include "platform/dos_input.h"
#include "platform/errors.h"
#include "platform/platform.h"
#include "platform/terminal/pty_runner.h"
#include "platform/terminal/terminal_answer.h"
#include "platform/terminal/terminal_clock.h"
#include "platform/terminal/terminal_console.h"
#include "platform/terminal/terminal_input.h"
#include "platform/terminal/terminal_io.h"
#include "platform/terminal/terminal_process.h"
#include "platform/terminal/terminal_restore.h"
#include "platform/terminal/terminal_settings.h"
#include "platform/terminal/terminal_signals.h"
#include "platform/terminal/terminal_source.h"
#include "platform/terminal/terminal_speaker.h"

namespace platform::terminal {
namespace {

constexpr int kInputFd = STDIN_FILENO;
constexpr int kOutputFd = STDOUT_FILENO;
// Not 0 (success) and not 255 (the program's own stop report).
constexpr int kNoTerminalExitCode = 3;
constexpr int kFailureExitCode = 255;

constexpr const char* kAutoWrapOff = "\x1b[?7l";
// Colours reset, cursor shown, auto-wrap on: undone last to first with the rest.
constexpr const char* kDisplayBack = "\x1b[0m\x1b[?25h\x1b[?7h";

// Raw input without signals from the keyboard: Ctrl-C, Ctrl-\ and Ctrl-Z are keys.
void EnterRawMode(const termios& original) {
  termios raw = original;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag = (raw.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(kInputFd, TCSANOW, &raw);
}

bool Utf8Locale() {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

void ReportFailure(const char* what) {
  // The terminal is back, and its cursor on a new line below the screen.
  std::fprintf(stderr, "arcpick: %s\n", what);
}

}  // namespace

int RunOnTerminal(int argc, char** argv, const std::function<void()>& program) {
  if (isatty(kInputFd) == 0 || isatty(kOutputFd) == 0) {
    std::fputs("arcpick: standard input and standard output must be a terminal\n", stderr);
    return kNoTerminalExitCode;
  }
  // A terminal that cannot place the cursor would show the screen's bytes as a mess.
  if (!TerminalPlacesTheCursor(std::getenv("TERM"))) {
    std::fputs("arcpick: needs a terminal of at least 80x25 that can place the cursor (see TERM); nothing was done\n",
               stderr);
    return kNoTerminalExitCode;
  }
  termios original{};
  if (tcgetattr(kInputFd, &original) != 0) {
    std::fputs("arcpick: cannot read the terminal's settings\n", stderr);
    return kNoTerminalExitCode;
  }
  const bool utf8 = Utf8Locale();
  TerminalSettings settings = ChooseSettings(std::getenv("NO_COLOR"), std::getenv("COLORTERM"),
                                             std::getenv("TERM"), std::getenv("ARCPICK_COLOURS"));

  std::error_code cwdError;
  const std::filesystem::path startFolder = std::filesystem::current_path(cwdError);
  if (cwdError) {
    std::fputs("arcpick: cannot read the current folder\n", stderr);
    return kNoTerminalExitCode;
  }

  // Before the terminal is touched: a run may only start on a drive (the folder a
  // drive setting names, or the start folder as drive C).
  DosFiles files(DosFiles::DriveMapFromEnvironment(startFolder), startFolder);
  if (!files.StartsOnADrive()) {
    std::fprintf(stderr, "arcpick: the current folder %s is on no drive (see ARCPICK_DRIVE_C); nothing was done\n",
                 startFolder.c_str());
    return kNoTerminalExitCode;
  }

  TerminalRestore restore;
  restore.OnRestoreModes(kInputFd, original);
  restore.OnRestoreEndLine(kOutputFd);  // runs after the display is back
  restore.OnRestoreWrite(kOutputFd, kDisplayBack);
  InstallSignalHandlers(restore);
  EnterRawMode(original);
  WriteAll(kOutputFd, kAutoWrapOff);
  // Raw already, so that the answer is neither echoed nor held for a whole line.
  const std::string answered = settings.askTerminal ? AskTerminal(kInputFd, kOutputFd) : std::string();
  if (const auto known = ColoursFromAnswer(answered); known && *known > settings.colours) settings.colours = *known;

  const TerminalSize size = SizeOf(kOutputFd);
  TerminalConsole console(settings.adapter, kOutputFd, {settings.colours, utf8, size.rows, size.columns});
  console.SetRestore(&restore);
  TerminalInput input(kInputFd, utf8);
  input.TakeEarly(answered);  // keys typed while the terminal was asked
  TerminalClock clock;
  const int speakerFd = IsVirtualConsole(kOutputFd) ? kOutputFd : -1;
  if (speakerFd >= 0) restore.OnRestoreSilence(speakerFd);
  TerminalSpeaker speaker(speakerFd, kOutputFd);
  TerminalSource source(settings.mouse, input, console, kOutputFd, restore);
  DosInput dosInput(source);

  console.DeferUntilFlush();
  clock.SetBeforeWait([&] { console.Flush(); });
  speaker.SetBeforeWait([&] { console.Flush(); });
  const auto finish = [&] {
    console.Flush();
    restore.Restore();
    RemoveSignalHandlers();
  };
  input.SetWakeHook([&] {
    const bool resumed = TakeResume();
    const bool resized = TakeResize();
    if (resumed) {
      // A stop from outside may have left the terminal cooked and in its own modes.
      EnterRawMode(original);
      WriteAll(kOutputFd, kAutoWrapOff);
      source.Reassert();
    }
    if (resumed || resized) {
      const TerminalSize now = SizeOf(kOutputFd);
      console.Repaint(now.rows, now.columns);
    }
  });
  TerminalProcess process(argc, argv, finish);

  Platform* previous = nullptr;
  try {
    PtyRunner runner(files, console, input);
    Platform platform{dosInput.keyboard, console, clock, speaker, dosInput.mouse, files, runner, process};
    previous = Install(&platform);
    program();
    Install(previous);
  } catch (const DosError& e) {
    Install(previous);
    finish();
    char line[160];
    std::snprintf(line, sizeof line, "error %d: %s", e.Number(), ErrorMessage(e.Number()));
    ReportFailure(line);
    return kFailureExitCode;
  } catch (const std::exception& e) {
    Install(previous);
    finish();
    ReportFailure(e.what());
    return kFailureExitCode;
  }
  finish();
  return 0;
}

}  // namespace platform::terminal
