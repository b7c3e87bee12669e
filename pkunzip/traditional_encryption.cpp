#include "pkunzip/traditional_encryption.h"

namespace pkunzip {

// Not written yet: no header is accepted.
TraditionalDecryption::TraditionalDecryption(std::string_view) : keys_{0, 0, 0} {}
bool TraditionalDecryption::AcceptHeader(unsigned char*, uint8_t) { return false; }
void TraditionalDecryption::Decrypt(unsigned char*, size_t) {}

}  // namespace pkunzip
