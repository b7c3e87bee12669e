#include "pkunzip/arguments.h"

#include "platform/cp437.h"

namespace pkunzip {

const char* const kUsage = "usage: pkunzip ARCHIVE -@LISTFILE  or  pkunzip ARCHIVE MEMBER -d";

namespace {

// The list goes into the current folder and nowhere else, so its name holds no
// folder or drive part.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/:") == std::string::npos;
}

}  // namespace

std::optional<Command> ParseArguments(const std::vector<std::string>& utf8Arguments) {
  std::vector<std::string> args;
  for (const auto& argument : utf8Arguments) args.push_back(platform::Utf8ToCp437(argument));

  if (args.size() == 2 && args[1].size() > 2 && args[1].compare(0, 2, "-@") == 0) {
    std::string listFile = args[1].substr(2);
    if (args[0].empty() || !IsPlainName(listFile)) return std::nullopt;
    return ListCommand{args[0], listFile};
  }
  const bool partial = args.size() == 4 && (args[3] == "-partial" || args[3] == "-PARTIAL");
  if ((args.size() == 3 || partial) && (args[2] == "-d" || args[2] == "-D")) {
    if (args[0].empty() || args[1].empty()) return std::nullopt;
    return RestoreCommand{args[0], args[1], partial};
  }
  return std::nullopt;
}

}  // namespace pkunzip
