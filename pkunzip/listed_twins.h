#pragma once
// Lines of the member list that would read alike. A name with a character that code
// page 437 lacks lists with "?" in its place, so "日本.txt" and "中国.txt" would both be
// "??.txt", and one line would stand for both. Each such twin after the first gets a
// number before its extension ("??~2.txt", "??~3.txt"): the first that no earlier line
// holds. The listing and the restore give the members to one of these in archive
// order, so both runs give every member the same line and each line names one member.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pkunzip {

class ListedTwins {
 public:
  // `line` is a member's listed form, trailing blanks included. A line with a "?" is
  // made unique among those given so far; the others cannot meet a numbered line and
  // are left as they are, unremembered. Lines count as alike when NamesEqualExactly
  // says so ("/" and "\" alike, trailing blanks not counted). Gives the number the
  // line got, 0 for none.
  uint32_t TellApart(std::string& line);

 private:
  // Open addressing over 64-bit digests of the lines taken: two different lines that
  // share a digest cost the second a number it did not need, never a duplicate line.
  struct Slot {
    uint64_t digest = 0;  // 0: empty
    uint32_t nextNumber = 2;  // the first number to try for a twin of this line
  };
  std::vector<Slot> slots_;
  size_t used_ = 0;

  Slot* Find(uint64_t digest);
  Slot& Insert(uint64_t digest);
};

// The line with its number: "~N" before the extension of its last part.
std::string NumberedLine(std::string_view line, uint32_t number);

}  // namespace pkunzip
