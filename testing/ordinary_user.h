#pragma once
// Permissions can only be tried without root, who may read and write every folder: a
// test run as root tries them in a child that has become an ordinary user.

#include <chrono>
#include <functional>
#include <string>

namespace test_support {

// Runs the call in a forked child as the ordinary user nobody (65534) when the tests
// run as root, as the caller otherwise, and gives back the text it returned, or what
// stopped it: "could not become an ordinary user", "threw: " and the message of an
// exception, or "[killed: timeout]" when it has not ended within the time. The folders
// the call reaches must let others through (ScratchFolder::Reach::Everyone).
std::string AsOrdinaryUser(const std::function<std::string()>& call,
                           std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace test_support
