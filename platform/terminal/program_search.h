#pragma once
// Finding the program a child run starts, once, and holding that very file open:
// every later run of the same name starts it again, whatever appears in or replaces
// names of the working folder meanwhile (an archive can carry an unzip program of its
// own, restored into that folder).

#include <filesystem>
#include <optional>
#include <string>

namespace platform::terminal {

// The program's file: in the folder (its name matched without regard to case), then
// along the search path, then in the own folder (so a program beside this one is
// found without changing PATH).
std::optional<std::filesystem::path> FindProgram(const std::string& name,
                                                 const std::filesystem::path& folder,
                                                 const char* searchPath,
                                                 const std::filesystem::path& ownFolder);

// The folder of this program's own executable; empty when it cannot be told.
std::filesystem::path OwnFolder();

// A found program, open for starting.
class ProgramFile {
 public:
  // Nothing when the file cannot be opened.
  static std::optional<ProgramFile> Open(const std::filesystem::path& path);
  ProgramFile(ProgramFile&& other) noexcept;
  ProgramFile& operator=(ProgramFile&&) = delete;
  ProgramFile(const ProgramFile&) = delete;
  ~ProgramFile();

  const std::filesystem::path& Path() const { return path_; }
  // Open close-on-exec, for fexecve.
  int Fd() const { return fd_; }
  // A "#!" script: its interpreter reads it through the descriptor, which must then
  // stay open across the exec.
  bool IsScript() const { return script_; }

 private:
  ProgramFile(std::filesystem::path path, int fd, bool script)
      : path_(std::move(path)), fd_(fd), script_(script) {}
  std::filesystem::path path_;
  int fd_;
  bool script_;
};

}  // namespace platform::terminal
