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

// A sequence longer than any key is dropped whole, up to its final byte, however the
// bytes were split into reads: none of it may turn into typed keys.
TEST(KeyDecoderFound, OverlongSequenceIsDroppedWholeHoweverItArrives) {
  const std::string bytes = "\x1b[" + std::string(64, ',') + "A";
  EXPECT_EQ(KeysInOneRead(bytes), std::vector<std::string>{});
  EXPECT_EQ(KeysByteByByte(bytes), std::vector<std::string>{});
  EXPECT_EQ(KeysInOneRead(bytes + "x"), std::vector<std::string>{"x"}) << "a key typed after it still counts";
}

}  // namespace
