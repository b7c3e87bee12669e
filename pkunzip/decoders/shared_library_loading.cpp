/*
 * Decides whether a shared library may be loaded by looking at how the process started and,
 * failing that, at the C library on disk. MayLoadSharedLibraries asks the auxiliary vector first;
 * when that shows no dynamic loader, ElfBuildId walks the file's program headers and
 * BuildIdInNotes searches the small notes segments for the ID to compare. Failed reads yield an
 * empty string.
 */
#include "pkunzip/decoders/shared_library_loading.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace pkunzip {
namespace {

class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~ReadOnlyFile() {
    if (fd_ >= 0) close(fd_);
  }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  bool Read(void* into, size_t size, uint64_t at) const {
    // A short read counts as failure, as does a file that did not open.
    return fd_ >= 0 && pread(fd_, into, size, static_cast<off_t>(at)) == static_cast<ssize_t>(size);
  }

 private:
  int fd_;
};

// The notes of one segment: the build ID's descriptor, when among them.
std::string BuildIdInNotes(const std::vector<unsigned char>& notes) {
  size_t at = 0;
  // Names and descriptors are padded to four bytes: 5 becomes 8, 4 stays 4.
  const auto aligned = [](size_t n) { return (n + 3) & ~size_t{3}; };
  while (notes.size() - at >= sizeof(Elf64_Nhdr)) {
    Elf64_Nhdr note;
    std::memcpy(&note, notes.data() + at, sizeof note);
    at += sizeof note;
    const size_t name = aligned(note.n_namesz), descriptor = aligned(note.n_descsz);
    // Keeps `at` within the notes, so the unsigned `notes.size() - at` in the loop condition
    // cannot wrap.
    if (name > notes.size() - at || descriptor > notes.size() - at - name) return {};
    // The name's length of 4 counts the zero byte that ends "GNU".
    if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && std::memcmp(notes.data() + at, "GNU", 4) == 0) {
      static const char kHex[] = "0123456789abcdef";
      std::string hex;
      for (size_t i = 0; i < note.n_descsz; ++i) {
        const unsigned char byte = notes[at + name + i];
        hex += kHex[byte >> 4];
        hex += kHex[byte & 15];
      }
      return hex;
    }
    at += name + descriptor;
  }
  return {};
}

}  // namespace

std::string ElfBuildId(const std::string& path) {
  const ReadOnlyFile file(path);
  Elf64_Ehdr header;
  // The entry size must match Elf64_Phdr because the loop below steps by that size.
  if (!file.Read(&header, sizeof header, 0) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_phentsize != sizeof(Elf64_Phdr)) {
    return {};
  }
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    if (!file.Read(&segment, sizeof segment, header.e_phoff + uint64_t{i} * sizeof segment)) return {};
    // A build ID note is a few dozen bytes; a larger notes segment is no C library's.
    if (segment.p_type != PT_NOTE || segment.p_filesz > 4096) continue;
    std::vector<unsigned char> notes(segment.p_filesz);
    if (!file.Read(notes.data(), notes.size(), segment.p_offset)) return {};
    if (std::string id = BuildIdInNotes(notes); !id.empty()) return id;
  }
  return {};
}

bool MayLoadSharedLibraries() {
  // The dynamic loader's address: none in a program that has no program interpreter.
  if (getauxval(AT_BASE) != 0) return true;
#if defined(ARCPICK_C_LIBRARY) && defined(ARCPICK_C_LIBRARY_BUILD_ID)
  // Static, so the file is read on the first call and the answer kept for later ones.
  static const bool same = ElfBuildId(ARCPICK_C_LIBRARY) == ARCPICK_C_LIBRARY_BUILD_ID;
  return same;
#else
  return false;
#endif
}

}  // namespace pkunzip
