#pragma once
// Whole files in and out, byte for byte.

#include <filesystem>
#include <string>
#include <string_view>

namespace test_support {

// The file's bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
// Creates or replaces the file with these bytes; throws when it cannot.
void WriteFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace test_support
