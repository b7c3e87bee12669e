// Runs arcpick on a pseudo-terminal of 80x25 read through libvterm and reports what the
// bench measures there, as "name value" lines on standard output.
//
//   pty_probe list ARCPICK ARGS...     start, wait until the tag list shows, Escape, wait
//                                      for the end (hyperfine times this); the time from
//                                      the start until the list showed, in ms, is added
//                                      as a line to the file PROBE_TIMES_FILE names
//   pty_probe keys ARCPICK ARGS...     in the tag list: bytes written for Down, PgDn, a
//                                      letter jump (PROBE_LETTER, default M) and a full
//                                      repaint (after SIGWINCH); then the CPU share and wake-ups while
//                                      the list sits idle
//   pty_probe idle-box ARCPICK ARGS... the CPU share and wake-ups while the box waits
//   pty_probe scroll ARCPICK ARGS...   in the tag list: bytes written for a Down that
//                                      scrolls the window and for a PgDn
//   pty_probe peak ARCPICK ARGS...     the program's peak resident memory once the tag
//                                      list shows, as peak_rss_kb_PROBE_NAME
//
// The program runs in the current folder with the caller's environment, TERM and the
// locale set as a UTF-8 xterm has them. PROBE_IDLE_SECONDS sets the idle time (5).

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "testing/pty_session.h"

extern char** environ;

namespace {

using test_support::PtySession;
using std::chrono::milliseconds;

constexpr milliseconds kTimeout{120000};

[[noreturn]] void Die(const std::string& what, const PtySession* session = nullptr) {
  std::fprintf(stderr, "pty_probe: %s\n", what.c_str());
  if (session) std::fprintf(stderr, "%s\n", session->Dump().c_str());
  std::exit(3);
}

std::unique_ptr<PtySession> Start(char** argv) {
  PtySession::Options options;
  for (char** a = argv; *a; ++a) options.argv.emplace_back(*a);
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) Die("no current folder");
  options.workingFolder = cwd;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    size_t eq = entry.find('=');
    if (eq != std::string::npos) options.environment[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  options.environment["TERM"] = "xterm-256color";
  options.environment["LC_ALL"] = "C.UTF-8";
  options.environment.erase("NO_COLOR");
  return std::make_unique<PtySession>(std::move(options));
}

bool ListShows(const PtySession& s) { return s.RowText(6).find("BACKUP DISK RESCUE") != std::string::npos; }

void WaitForList(PtySession& s) {
  if (s.WaitFor([&] { return ListShows(s); }, kTimeout)) return;
  std::string why = "the tag list did not show";
  if (auto ending = s.WaitExit(milliseconds(0)))
    why += ending->exited ? "; the program ended with " + std::to_string(ending->exitCode)
                          : "; the program ended by signal " + std::to_string(ending->signal);
  Die(why, &s);
}

int Finish(PtySession& s, const std::string& key) {
  s.Send(key);
  auto ending = s.WaitExit(kTimeout);
  if (!ending) Die("the program did not end", &s);
  return ending->exited ? ending->exitCode : 128 + ending->signal;
}

// Bytes the program writes in answer to one key, once it has gone quiet.
size_t BytesFor(PtySession& s, const std::string& key) {
  s.Settle(200);
  const size_t before = s.BytesRead();
  s.Send(key);
  s.Settle(300);
  return s.BytesRead() - before;
}

// Times the program gave up the processor of its own accord: its wake-ups.
long VoluntarySwitches(const PtySession& s) {
  FILE* status = std::fopen(("/proc/" + std::to_string(s.Pid()) + "/status").c_str(), "r");
  if (status == nullptr) return -1;
  long switches = -1;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &switches) == 1) break;
  }
  std::fclose(status);
  return switches;
}

struct Idle {
  double cpuPercent;
  double wakeupsPerSecond;
};

Idle IdleFigures(PtySession& s) {
  const char* env = std::getenv("PROBE_IDLE_SECONDS");
  const double seconds = env ? std::atof(env) : 5.0;
  s.Settle(200);
  const long ticksBefore = s.CpuTicks();
  const long switchesBefore = VoluntarySwitches(s);
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const long ticksAfter = s.CpuTicks();
  const long switchesAfter = VoluntarySwitches(s);
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (ticksBefore < 0 || ticksAfter < 0) Die("cannot read the program's CPU time", &s);
  if (switchesBefore < 0 || switchesAfter < 0) Die("cannot read the program's context switches", &s);
  return {100.0 * static_cast<double>(ticksAfter - ticksBefore) / static_cast<double>(sysconf(_SC_CLK_TCK)) / elapsed,
          static_cast<double>(switchesAfter - switchesBefore) / elapsed};
}

int Probe(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: pty_probe list|keys|idle-box|peak ARCPICK ARGS...\n", stderr);
    return 2;
  }
  const std::string mode = argv[1];
  auto s = Start(argv + 2);

  if (mode == "list") {
    WaitForList(*s);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - s->Started()).count();
    if (const char* file = std::getenv("PROBE_TIMES_FILE")) {
      if (FILE* out = std::fopen(file, "a")) {
        std::fprintf(out, "%.3f\n", ms);
        std::fclose(out);
      }
    }
    return Finish(*s, "\x1b");
  }
  if (mode == "keys") {
    WaitForList(*s);
    const char* letter = std::getenv("PROBE_LETTER");
    std::printf("bytes_down %zu\n", BytesFor(*s, "\x1b[B"));
    std::printf("bytes_pgdn %zu\n", BytesFor(*s, "\x1b[6~"));
    std::printf("bytes_letter %zu\n", BytesFor(*s, letter ? letter : "M"));
    s->Settle(200);
    size_t before = s->BytesRead();
    kill(s->Pid(), SIGWINCH);
    s->Settle(300);
    std::printf("bytes_full_repaint %zu\n", s->BytesRead() - before);
    const Idle idle = IdleFigures(*s);
    std::printf("idle_cpu_list_percent %.2f\n", idle.cpuPercent);
    std::printf("idle_wakeups_list_per_second %.2f\n", idle.wakeupsPerSecond);
    std::fflush(stdout);
    return Finish(*s, "\x1b");
  }
  if (mode == "scroll") {
    WaitForList(*s);
    for (int row = 1; row < 10; ++row) BytesFor(*s, "\x1b[B");  // to the window's last row
    std::printf("bytes_scroll_down %zu\n", BytesFor(*s, "\x1b[B"));
    std::printf("bytes_scroll_pgdn %zu\n", BytesFor(*s, "\x1b[6~"));
    std::fflush(stdout);
    return Finish(*s, "\x1b");
  }
  if (mode == "peak") {
    WaitForList(*s);
    s->Settle(200);
    const char* name = std::getenv("PROBE_NAME");
    std::printf("peak_rss_kb_%s %ld\n", name ? name : "arcpick", s->PeakResidentKb());
    std::fflush(stdout);
    return Finish(*s, "\x1b");
  }
  if (mode == "idle-box") {
    if (!s->WaitForText("Press any key to return to DOS.", kTimeout)) Die("the error box did not show", s.get());
    const Idle idle = IdleFigures(*s);
    std::printf("idle_cpu_box_percent %.2f\n", idle.cpuPercent);
    std::printf("idle_wakeups_box_per_second %.2f\n", idle.wakeupsPerSecond);
    std::fflush(stdout);
    return Finish(*s, "x");
  }
  Die("unknown mode " + mode);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Probe(argc, argv);
  } catch (const std::exception& e) {
    Die(e.what());
  }
}
