#include "pkunzip/container/extra_fields.h"

#include "pkunzip/decoders/little_endian.h"

namespace pkunzip {

std::optional<std::string_view> FindExtraField(std::string_view extra, uint16_t id) {
  while (extra.size() >= 4) {
    const auto* header = reinterpret_cast<const unsigned char*>(extra.data());
    const uint16_t length = Get16(header + 2);
    // Padding, or a field cut short: nothing after it can be trusted to line up.
    if (length > extra.size() - 4) return std::nullopt;
    if (Get16(header) == id) return extra.substr(4, length);
    extra.remove_prefix(4 + size_t{length});
  }
  return std::nullopt;
}

}  // namespace pkunzip
