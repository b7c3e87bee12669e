#pragma once
// Whole runs of the program on the virtual platform: drive C a real temporary folder,
// the unzip program played by the test, the exit code caught.

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/arcpick2.h"
#include "platform/virtual/virtual_platform.h"
#include "testing/case_name.h"
#include "testing/files.h"

namespace driver::testing {

namespace fs = std::filesystem;
using platform::virt::VirtualPlatform;
using Runs = std::vector<std::vector<std::string>>;

using test_support::CaseName;
using test_support::ReadFile;
using test_support::WriteFile;

// Lines ended by CR LF, as the unzip program writes its list.
inline std::string ListBytes(const std::vector<std::string>& names) {
  std::string bytes;
  for (const auto& name : names) bytes += name + "\r\n";
  return bytes;
}

// Plays the unzip program: the listing run writes these bytes into list.txt of the
// working folder (none when listBytes is null) and prints a line, as the real one does.
inline void PlayUnzip(VirtualPlatform& vp, const std::optional<std::string>& listBytes) {
  vp.runner.SetPlayer([&vp, listBytes](const std::string&, const std::vector<std::string>& args) {
    if (!args.empty() && args.back() == "-@list.txt") {
      vp.console.Teletype("Listing archive\r\n");
      if (listBytes) WriteFile(vp.files->CurrentHostFolder() / "list.txt", *listBytes);
    } else {
      vp.console.Teletype("Inflating\r\n");
    }
  });
}

// Runs the program to its end and gives its exit code.
inline int RunToEnd(VirtualPlatform& vp, const std::string& commandTail) {
  vp.process.SetCommandTail(commandTail);
  try {
    RunArcpick();
  } catch (const platform::ProgramExit& exit) {
    return exit.exitCode;
  }
}

// The characters of a row between two columns, as a string.
inline std::string Text(const platform::TextBuffer& screen, int row, int first, int last) {
  std::string text;
  for (int column = first; column <= last; ++column) {
    text += static_cast<char>(screen[platform::CellIndex(row, column)].character);
  }
  return text;
}

inline uint8_t Attr(const platform::TextBuffer& screen, int row, int column) {
  return screen[platform::CellIndex(row, column)].attribute;
}

// Every cell from first to last of a row has this attribute.
inline ::testing::AssertionResult RowAttrs(const platform::TextBuffer& screen, int row, int first,
                                           int last, uint8_t attribute) {
  for (int column = first; column <= last; ++column) {
    if (Attr(screen, row, column) != attribute) {
      return ::testing::AssertionFailure()
             << "row " << row << " column " << column << " has attribute "
             << int(Attr(screen, row, column)) << ", not " << int(attribute);
    }
  }
  return ::testing::AssertionSuccess();
}

// A text at its place and in its attribute.
inline ::testing::AssertionResult TextAt(const platform::TextBuffer& screen, int row, int column,
                                         const std::string& text, uint8_t attribute) {
  const std::string shown = Text(screen, row, column, column + static_cast<int>(text.size()) - 1);
  if (shown != text) {
    return ::testing::AssertionFailure()
           << "row " << row << " column " << column << " shows \"" << shown << "\", not \"" << text
           << "\"";
  }
  return RowAttrs(screen, row, column, column + static_cast<int>(text.size()) - 1, attribute);
}

// The names of the folder's entries.
inline std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace driver::testing
