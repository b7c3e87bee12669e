#pragma once
// The program's main module: the run from start-up to shutdown, the member list,
// small shared routines, the error handler.

#include <cstdint>
#include <string>
#include <vector>

namespace driver {

// The whole run, from the handler's installation to Shutdown; ends the program
// through the installed platform's Process::Exit.
[[noreturn]] void RunArcpick();

// Small routines.
void CenterLine(const std::string& text, const int16_t& row, const int16_t& attribute);
int16_t FileExists(const std::string& path);  // -1 true, 0 false
void FixSlashes(std::string& s);

// Byte-order Shell sort of entries 1 to count.
void SortItems(std::vector<std::string>& items, const int16_t& count);

}  // namespace driver
