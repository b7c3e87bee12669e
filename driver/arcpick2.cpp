// Placeholder until the program driver lands.
#include "driver/arcpick2.h"

#include "platform/platform.h"

namespace driver {
void RunArcpick() { platform::Current().process.Exit(0); }
}  // namespace driver
