#pragma once
// Whether this process may load a shared library (the inflater's, for a large member).
// A program started by the dynamic loader always may. One linked whole, the C library
// included, loads a shared library together with a second, shared C library of its
// own, and that holds only when the shared one on disk is the very build it was linked
// with: the one the build noted (an upgraded C library may not fit the linked-in
// loader). Otherwise the caller does without.

#include <string>

namespace pkunzip {

bool MayLoadSharedLibraries();

// The GNU build ID of an ELF file, in lower-case hex; empty when it has none or cannot
// be read.
std::string ElfBuildId(const std::string& path);

}  // namespace pkunzip
