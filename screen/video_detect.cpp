// Display adapter detection, repeated on every call as the hardware is read afresh.

#include <algorithm>

#include "platform/platform.h"
#include "screen/screen.h"
#include "screen/screen_internal.h"

namespace screen {
namespace {
constexpr uint16_t kEquipmentMonoBits = 0x30;  // initial video mode 80x25 monochrome
constexpr uint16_t kMonoStatusPort = 0x3BA;
constexpr int kMonoStatusReads = 32768;
constexpr uint8_t kRetraceBit = 0x80;  // only the Hercules card ever sets it
constexpr uint16_t kGraphicsIndexPort = 0x3CE;
constexpr uint16_t kGraphicsDataPort = 0x3CF;
constexpr uint8_t kBitMaskRegister = 8;
constexpr uint16_t kEgaInfoByte = 0x87;
constexpr uint16_t kRowsByte = 0x84;
constexpr uint16_t kColumnsByte = 0x4A;
}  // namespace

VideoInfo DetectVideo() {
  platform::VideoHardware& hardware = platform::Current().console.Hardware();
  if ((hardware.EquipmentWord() & kEquipmentMonoBits) == kEquipmentMonoBits) {
    int16_t code = 0;
    for (int read = 0; read < kMonoStatusReads; ++read) {
      if (hardware.In(kMonoStatusPort) & kRetraceBit) {
        code = 1;
        break;
      }
    }
    return {code, platform::kMonoSegment};
  }
  if (hardware.BiosByte(kEgaInfoByte) == 0) return {2, platform::kColourSegment};

  // The EGA's bit mask register is write-only; the VGA's reads back what was written.
  hardware.Out(kGraphicsIndexPort, kBitMaskRegister);
  hardware.Out(kGraphicsDataPort, 1);
  hardware.Out(kGraphicsIndexPort, kBitMaskRegister);
  const uint8_t readBack = hardware.In(kGraphicsDataPort);
  hardware.Out(kGraphicsDataPort, 0xFF);  // the register's normal value
  hardware.Out(kGraphicsIndexPort, kBitMaskRegister);
  return {static_cast<int16_t>(readBack == 1 ? 4 : 3), platform::kColourSegment};
}

void GetAdapterCode(int16_t& adapterCode) { adapterCode = DetectVideo().adapterCode; }

void GetScreenLimits(int16_t& lastRow, int16_t& lastColumn) {
  const platform::VideoHardware& hardware = platform::Current().console.Hardware();
  // Adapters before the EGA leave the rows byte at 0: they always have 25 rows.
  lastRow = std::max<int16_t>(hardware.BiosByte(kRowsByte), 24);
  lastColumn = static_cast<int16_t>(hardware.BiosByte(kColumnsByte) - 1);
}

namespace internal {
platform::TextBuffer& DetectedBuffer() {
  return platform::Current().console.Buffer(DetectVideo().bufferSegment);
}
}  // namespace internal

}  // namespace screen
