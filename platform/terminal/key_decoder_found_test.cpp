// Inputs the key decoder's fuzzer found, kept as regular cases.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/terminal/input_decoder.h"

namespace {

using platform::terminal::InputDecoder;

std::vector<std::string> KeysInOneRead(const std::string& bytes) {
  InputDecoder decoder;
  std::vector<std::string> keys;
  for (const auto& e : decoder.Feed(bytes, 1000)) keys.push_back(e.key);
  for (const auto& e : decoder.Idle(1000)) keys.push_back(e.key);
  return keys;
}

std::vector<std::string> KeysByteByByte(const std::string& bytes) {
  InputDecoder decoder;
  std::vector<std::string> keys;
  for (char byte : bytes)
    for (const auto& e : decoder.Feed(std::string(1, byte), 1)) keys.push_back(e.key);
  for (const auto& e : decoder.Idle(1000)) keys.push_back(e.key);
  return keys;
}

// An unterminated sequence longer than any key: how much of it is dropped, and what
// is left to become keys, must not depend on how the bytes were split into reads.
TEST(KeyDecoderFound, OverlongSequenceDecodesTheSameHoweverItArrives) {
  const std::string bytes = "\x1b[" + std::string(64, ',') + "A";
  EXPECT_EQ(KeysInOneRead(bytes), KeysByteByByte(bytes));
}

}  // namespace
