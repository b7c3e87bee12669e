// Placeholder until the DOS file world lands: it keeps the build whole.
#include "platform/dos_files.h"

#include "platform/errors.h"

namespace platform {

struct DosFiles::State {
  DriveMap drives;
};

DriveMap DosFiles::DriveMapFromEnvironment(const std::filesystem::path& startFolder) {
  DriveMap drives;
  // Drives are indexed from A, so 'C' - 'A' is 2: only C: gets a folder, and the other entries
  // stay as DriveMap leaves them.
  drives['C' - 'A'] = startFolder;
  return drives;
}

DosFiles::DosFiles(DriveMap drives, const std::filesystem::path&)
    : state_(std::make_unique<State>(State{std::move(drives)})) {}
// Defaulted here, where State is a complete type, because the owning pointer needs its full
// definition to delete it.
DosFiles::~DosFiles() = default;
const DriveMap& DosFiles::Drives() const { return state_->drives; }
char DosFiles::CurrentDrive() const { return 'C'; }
std::string DosFiles::CurrentDirectory() const { return "C:\\"; }
void DosFiles::ChangeDirectory(const std::string&) {}
// Gives its answer as a return code, where OpenForInput, Kill and Rename throw theirs as a
// DosError.
int16_t DosFiles::FindFirst(const std::string&, uint16_t) const { return find::FileNotFound; }
int DosFiles::OpenForInput(const std::string&) { throw DosError(error::FileNotFound); }
std::string DosFiles::LineInput(int) { throw DosError(error::InputPastEndOfFile); }
// Agrees with LineInput, which throws error 62 at every call: a loop that reads while Eof is false
// never starts.
bool DosFiles::Eof(int) const { return true; }
void DosFiles::Close(int) {}
void DosFiles::CloseAll() {}
void DosFiles::Kill(const std::string&) { throw DosError(error::FileNotFound); }
void DosFiles::Rename(const std::string&, const std::string&) { throw DosError(error::FileNotFound); }
std::filesystem::path DosFiles::ResolveExisting(const std::string&) const { throw DosError(error::FileNotFound); }
std::filesystem::path DosFiles::ResolveForCreation(const std::string&) const { throw DosError(error::PathNotFound); }
// Dereferences the C: entry, so the map given to the constructor must have it filled, as
// DriveMapFromEnvironment does.
std::filesystem::path DosFiles::CurrentHostFolder() const { return *state_->drives['C' - 'A']; }
std::vector<std::pair<std::string, std::string>> DosFiles::ChildEnvironment() const { return {}; }

}  // namespace platform
