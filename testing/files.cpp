/*
 * Moves whole files between disk and strings through binary streams, so no byte is translated; a
 * stream that cannot open is at its end at once, hence the empty string.
 */
#include "testing/files.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace test_support {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace test_support
