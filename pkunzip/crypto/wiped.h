#pragma once
// Secret bytes (keys, key schedules, key streams) that are wiped when they go, so no
// copy of them outlives its use in freed memory.

#include <string.h>

namespace pkunzip {

template <class T>
struct Wiped {
  T value{};
  Wiped() = default;
  Wiped(const Wiped&) = delete;
  Wiped& operator=(const Wiped&) = delete;
  ~Wiped() { explicit_bzero(&value, sizeof value); }
};

}  // namespace pkunzip
