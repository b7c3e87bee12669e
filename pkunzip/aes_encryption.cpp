#include "pkunzip/aes_encryption.h"

namespace pkunzip {

size_t AesSaltBytes(uint8_t strength) {
  switch (strength) {
    case 1: return 8;
    case 2: return 12;
    case 3: return 16;
    default: return 0;
  }
}

// Not written yet: no password is accepted.
std::unique_ptr<AesDecryption> AesDecryption::Start(std::string_view, uint8_t, const unsigned char*,
                                                    const unsigned char*) {
  return nullptr;
}

}  // namespace pkunzip
