#pragma once
// The one platform instance the subsystems reach their machine through. main (or a
// test fixture) installs it; nothing above the platform knows what lies behind it.

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos/dos_files.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/process.h"
#include "platform/runner.h"
#include "platform/speaker.h"

namespace platform {

struct Platform {
  Keyboard& keyboard;
  Console& console;
  Clock& clock;
  Speaker& speaker;
  MouseDriver& mouse;
  DosFiles& files;
  CommandRunner& runner;
  Process& process;
};

// Installs the instance (nullptr uninstalls); returns the one it replaced.
Platform* Install(Platform* platform);
// The installed instance; a call before any is installed is a programming error.
Platform& Current();

}  // namespace platform
