/*
 * Keeps one global pointer to the platform in use, which Install swaps and Current hands out,
 * aborting when none is set.
 */
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {
Platform* installed = nullptr;
}

// Takes no ownership: the platform must outlive its installation, and a caller can reinstall the
// returned one afterwards.
Platform* Install(Platform* platform) {
  Platform* previous = installed;
  installed = platform;
  return previous;
}

Platform& Current() {
  if (installed == nullptr) {
    std::fputs("internal error: no platform installed\n", stderr);
    std::abort();
  }
  return *installed;
}

}  // namespace platform
