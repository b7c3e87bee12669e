#pragma once
// Runs a real program on a pseudo-terminal of 80x25 and reads what it shows through a
// real terminal emulator (libvterm): keys go in as bytes, the screen comes out as cells
// of glyph and colour. Used by the end-to-end journeys and by the benchmark probes.
//
// Header-only so that both the test program and the benchmark tools can include it
// without a library of its own.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/cp437.h"
#include "platform/virtual/virtual_platform.h"

namespace e2e {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How a process ended, as waitpid tells it.
struct Ending {
  bool exited = false;
  int exitCode = -1;
  int signal = 0;
};

// One screen cell as the emulator holds it, read back into the text screen's terms.
struct ScreenCell {
  char32_t glyph = U' ';
  uint8_t attribute = 7;  // colour attribute: low nibble foreground, bits 4-6 background, bit 7 blink
};

// A program on a pseudo-terminal, its output fed into libvterm.
class PtySession {
 public:
  struct Options {
    std::vector<std::string> argv;  // argv[0] is a path to the program
    std::filesystem::path workingFolder;
    // The child's whole environment (nothing of the caller's leaks in but what is listed).
    std::map<std::string, std::string> environment;
    int rows = 25;
    int columns = 80;
  };

  // The environment a user's UTF-8 terminal gives, 16 colours, with PATH as given.
  static std::map<std::string, std::string> TerminalEnvironment(const std::string& path) {
    std::map<std::string, std::string> env{{"PATH", path},
                                           {"TERM", "xterm-256color"},
                                           {"LANG", "C.UTF-8"},
                                           {"LC_ALL", "C.UTF-8"},
                                           {"HOME", "/tmp"}};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TZ"})
      if (const char* value = std::getenv(name)) env[name] = value;
    return env;
  }

  explicit PtySession(Options options) : columns_(options.columns), rows_(options.rows) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(options.rows);
    size.ws_col = static_cast<unsigned short>(options.columns);
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0)
      throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    tcgetattr(slave_, &initialModes_);

    stderrPath_ = std::filesystem::temp_directory_path() /
                  ("e2e-stderr-" + std::to_string(getpid()) + "-" + std::to_string(master_) + "-" +
                   std::to_string(Clock::now().time_since_epoch().count()));

    // A bare program name is looked for along the child's PATH, as a shell would.
    if (!options.argv.empty() && options.argv[0].find('/') == std::string::npos) {
      std::istringstream path(options.environment.count("PATH") ? options.environment["PATH"] : "");
      for (std::string folder; std::getline(path, folder, ':');) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + options.argv[0];
        if (access(candidate.c_str(), X_OK) == 0) {
          options.argv[0] = candidate;
          break;
        }
      }
    }
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : options.environment) envStrings.push_back(name + "=" + value);
    std::vector<char*> envp, argv;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    for (auto& s : options.argv) argv.push_back(s.data());
    argv.push_back(nullptr);
    const std::string folder = options.workingFolder.string();
    const std::string errPath = stderrPath_.string();

    started_ = Clock::now();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      dup2(slave_, 0);
      dup2(slave_, 1);
      int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(err >= 0 ? err : slave_, 2);
      signal(SIGPIPE, SIG_DFL);
      if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(126);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }

    vt_ = vterm_new(options.rows, options.columns);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &PtySession::Reply, this);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_.settermprop = &PtySession::SetProp;
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
  }

  ~PtySession() {
    if (pid_ > 0 && !ending_) {
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    if (vt_) vterm_free(vt_);
    close(master_);
    close(slave_);
    std::error_code ignored;
    std::filesystem::remove(stderrPath_, ignored);
  }
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  pid_t Pid() const { return pid_; }
  Clock::time_point Started() const { return started_; }

  // Types bytes as the user's terminal would send them.
  void Send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = write(master_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw std::runtime_error("write to the pseudo-terminal failed");
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }

  // Reads what the program has written within the time given and feeds it to the
  // emulator; true when anything came.
  bool Pump(int timeoutMs) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0 || !(p.revents & POLLIN)) return false;
    char buffer[65536];
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;
    bytesRead_ += static_cast<size_t>(n);
    vterm_input_write(vt_, buffer, static_cast<size_t>(n));
    return true;
  }

  // Pumps until the condition holds or the time is up.
  bool WaitFor(const std::function<bool()>& condition, milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (true) {
      if (condition()) return true;
      if (Clock::now() >= deadline) return false;
      bool output = Pump(10);
      // Once the program has ended and its output is read, nothing more will change.
      if (!output && ending_) return condition();
      if (!ending_) ReapIfEnded();
    }
  }
  bool WaitForText(std::string_view utf8, milliseconds timeout) {
    return WaitFor([&] { return ScreenText().find(utf8) != std::string::npos; }, timeout);
  }
  // Pumps until nothing has come for quietMs.
  void Settle(int quietMs = 150) {
    while (Pump(quietMs)) {
    }
  }

  // Waits for the program to end, pumping its output meanwhile; then drains the rest.
  std::optional<Ending> WaitExit(milliseconds timeout) {
    WaitFor([&] { return ReapIfEnded(); }, timeout);
    if (!ending_) return std::nullopt;
    Settle(50);
    return ending_;
  }

  // 1-based row and column, as the text screen counts them.
  ScreenCell At(int row, int column) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    ScreenCell out;
    out.glyph = cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
    out.attribute = static_cast<uint8_t>(DosColour(cell.fg, true, cell.attrs.bold) |
                                         (DosColour(cell.bg, false, false) & 7) << 4 |
                                         (cell.attrs.blink ? 0x80 : 0));
    if (cell.attrs.reverse)
      out.attribute = static_cast<uint8_t>((out.attribute & 0x80) | (out.attribute & 0x07) << 4 |
                                           (out.attribute >> 4 & 0x07));
    return out;
  }
  // The glyphs of columns first..last of a row, as UTF-8.
  std::string RowText(int row, int first = 1, int last = 80) const {
    std::u32string glyphs;
    for (int c = first; c <= last && c <= columns_; ++c) glyphs += At(row, c).glyph;
    return ToUtf8(glyphs);
  }
  std::string ScreenText() const {
    std::string all;
    for (int r = 1; r <= rows_; ++r) all += RowText(r, 1, columns_) + "\n";
    return all;
  }
  // Whether the text stands at row/column with every one of its cells in this attribute.
  bool TextAt(int row, int column, std::string_view cp437, uint8_t attribute) const {
    for (size_t i = 0; i < cp437.size(); ++i) {
      ScreenCell cell = At(row, column + static_cast<int>(i));
      if (cell.glyph != platform::GlyphOf(static_cast<uint8_t>(cp437[i])) || cell.attribute != attribute)
        return false;
    }
    return true;
  }
  // A readable picture of the screen for failure messages.
  std::string Dump() const {
    std::ostringstream out;
    for (int r = 1; r <= rows_; ++r) out << (r < 10 ? " " : "") << r << "|" << RowText(r) << "|\n";
    out << "stderr: " << StderrText();
    return out.str();
  }

  int CursorRow() const { return CursorPos().row + 1; }
  int CursorColumn() const { return CursorPos().col + 1; }

  // Terminal properties as the program left them.
  bool CursorVisible() const { return cursorVisible_; }
  bool AltScreenEverEntered() const { return altScreenEntered_; }
  int MouseMode() const { return mouseMode_; }
  // Whether text written at the last column wraps to the next row (auto-wrap on).
  // Probes a copy of the emulator's state by writing through it, so call it last.
  bool AutoWrapProbe() {
    const char probe[] = "\x1b[24;79Hxyz";
    vterm_input_write(vt_, probe, sizeof probe - 1);
    return At(25, 1).glyph == U'z';
  }
  // The pen after the program ended: text written now shows in the default colours.
  bool DefaultPenProbe() {
    const char probe[] = "\x1b[1;1HQ";
    vterm_input_write(vt_, probe, sizeof probe - 1);
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{0, 0}, &cell);
    return VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) && VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) &&
           !cell.attrs.bold && !cell.attrs.blink && !cell.attrs.reverse && !cell.attrs.underline;
  }

  // The terminal's line modes before the program started and now.
  const termios& InitialModes() const { return initialModes_; }
  termios CurrentModes() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }
  static bool SameModes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
  }

  size_t BytesRead() const { return bytesRead_; }
  std::string StderrText() const {
    std::ifstream in(stderrPath_);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // CPU time the program has used so far, in clock ticks of /proc (user + system).
  long CpuTicks() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
      if (i == 14) utime = std::stol(field);
      if (i == 15) {
        stime = std::stol(field);
        break;
      }
    }
    return utime + stime;
  }

  // The program's peak resident memory so far, in kilobytes (VmHWM); -1 when unknown.
  long PeakResidentKb() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
  }

  bool ReapIfEnded() {
    if (ending_) return true;
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r != pid_) return false;
    Ending e;
    if (WIFEXITED(status)) {
      e.exited = true;
      e.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      e.signal = WTERMSIG(status);
    }
    ending_ = e;
    return true;
  }

 private:
  VTermPos CursorPos() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos;
  }

  static int DosColour(VTermColor colour, bool foreground, bool bold) {
    if (VTERM_COLOR_IS_DEFAULT_FG(&colour) && foreground) return bold ? 15 : 7;
    if (VTERM_COLOR_IS_DEFAULT_BG(&colour) && !foreground) return 0;
    if (VTERM_COLOR_IS_INDEXED(&colour)) {
      int ansi = colour.indexed.idx;
      if (ansi >= 16) return 7;  // outside the 16 colours the program uses
      if (bold && foreground && ansi < 8) ansi += 8;
      return (ansi & 8) | (ansi & 1) << 2 | (ansi & 2) | (ansi & 4) >> 2;  // red and blue swap places
    }
    // 24-bit colour: the nearest of the sixteen VGA text colours.
    static const uint8_t vga[16][3] = {{0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
                                       {170, 0, 0},     {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
                                       {85, 85, 85},    {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
                                       {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255}};
    int best = 0, bestDistance = 1 << 30;
    for (int i = 0; i < 16; ++i) {
      int dr = colour.rgb.red - vga[i][0], dg = colour.rgb.green - vga[i][1], db = colour.rgb.blue - vga[i][2];
      int d = dr * dr + dg * dg + db * db;
      if (d < bestDistance) bestDistance = d, best = i;
    }
    return best;
  }

  static std::string ToUtf8(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) {
      if (c < 0x80) {
        out += static_cast<char>(c);
      } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
      } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    return out;
  }

  // The emulator's answers to queries go back to the program, as a terminal's would.
  static void Reply(const char* bytes, size_t length, void* self) {
    auto* session = static_cast<PtySession*>(self);
    if (session->ending_) return;
    ssize_t ignored = write(session->master_, bytes, length);
    (void)ignored;
  }
  static int SetProp(VTermProp prop, VTermValue* value, void* self) {
    auto* session = static_cast<PtySession*>(self);
    if (prop == VTERM_PROP_CURSORVISIBLE) session->cursorVisible_ = value->boolean;
    if (prop == VTERM_PROP_ALTSCREEN && value->boolean) session->altScreenEntered_ = true;
    if (prop == VTERM_PROP_MOUSE) session->mouseMode_ = value->number;
    return 1;
  }

  int master_ = -1, slave_ = -1;
  int columns_, rows_;
  pid_t pid_ = -1;
  Clock::time_point started_;
  std::optional<Ending> ending_;
  termios initialModes_{};
  std::filesystem::path stderrPath_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermScreenCallbacks callbacks_{};
  size_t bytesRead_ = 0;
  bool cursorVisible_ = true;
  bool altScreenEntered_ = false;
  int mouseMode_ = 0;
};

// A ZIP archive written byte by byte (stored members), so a test controls every name
// byte, flag and checksum; independent of the reader under test.
struct ZipMember {
  std::string name;  // bytes as stored
  std::string data;
  bool utf8Flag = false;
  bool damageChecksum = false;  // record a CRC the data does not have
};

inline uint32_t Crc32(std::string_view data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : data) {
    crc ^= byte;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline void WriteStoredZip(const std::filesystem::path& path, const std::vector<ZipMember>& members) {
  std::string out, central;
  auto u16 = [](std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8 & 0xFF);
  };
  auto u32 = [&](std::string& s, uint32_t v) {
    u16(s, v & 0xFFFF);
    u16(s, v >> 16);
  };
  const uint32_t dosTime = (12u << 11) | (30u << 5), dosDate = ((2020u - 1980u) << 9) | (6u << 5) | 15u;
  for (const ZipMember& m : members) {
    const uint32_t offset = static_cast<uint32_t>(out.size());
    const uint32_t crc = Crc32(m.data) ^ (m.damageChecksum ? 0x5A5A5A5Au : 0u);
    const uint32_t flags = m.utf8Flag ? 0x800u : 0u;
    const uint32_t size = static_cast<uint32_t>(m.data.size());
    u32(out, 0x04034b50);
    u16(out, 20), u16(out, flags), u16(out, 0), u16(out, dosTime), u16(out, dosDate);
    u32(out, crc), u32(out, size), u32(out, size);
    u16(out, static_cast<uint32_t>(m.name.size())), u16(out, 0);
    out += m.name;
    out += m.data;
    u32(central, 0x02014b50);
    u16(central, 0x031E), u16(central, 20), u16(central, flags), u16(central, 0);
    u16(central, dosTime), u16(central, dosDate);
    u32(central, crc), u32(central, size), u32(central, size);
    u16(central, static_cast<uint32_t>(m.name.size())), u16(central, 0), u16(central, 0);
    u16(central, 0), u16(central, 0), u32(central, 0100644u << 16), u32(central, offset);
    central += m.name;
  }
  const uint32_t centralOffset = static_cast<uint32_t>(out.size());
  out += central;
  u32(out, 0x06054b50);
  u16(out, 0), u16(out, 0);
  u16(out, static_cast<uint32_t>(members.size())), u16(out, static_cast<uint32_t>(members.size()));
  u32(out, static_cast<uint32_t>(central.size())), u32(out, centralOffset), u16(out, 0);
  std::ofstream file(path, std::ios::binary);
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace e2e

namespace e2e {

// A scratch folder for one journey, removed afterwards.
class Workspace : public platform::virt::TempFolder {
 public:
  const std::filesystem::path& Root() const { return Path(); }
};

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace e2e
