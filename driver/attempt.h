#pragma once
// The retrying wrapper every step of the main flow runs through: a step that fails
// enters the error handler, which returns only to have the step made again from its
// beginning (disk not ready, and the user pressed a key). Anything else ends the run.

#include <new>

#include "driver/arcpick2.h"
#include "platform/errors.h"

namespace driver {

template <typename Step>
auto Attempt(const char* place, Step&& step) -> decltype(step()) {
  for (;;) {
    State().Place = place;
    try {
      return step();
    } catch (const platform::DosError& error) {
      ErrorHandler(error.Number());
    } catch (const std::bad_alloc&) {
      ErrorHandler(platform::error::OutOfMemory);
    }
  }
}

}  // namespace driver
