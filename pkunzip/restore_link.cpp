#include "pkunzip/restore_link.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

#include "pkunzip/decoders/byte_stream.h"
#include "pkunzip/failure.h"
#include "pkunzip/member_decoding.h"
#include "pkunzip/container/member_names.h"
#include "pkunzip/temporary_file.h"
#include "platform/cp437.h"

namespace pkunzip {

namespace {

// Longer targets are no path the host takes (PATH_MAX with its NUL).
constexpr size_t kLargestTargetBytes = 4095;

// Keeps the decoded target, up to the largest a link holds.
class TargetSink : public ByteSink {
 public:
  explicit TargetSink(const std::string& shown) : shown_(shown) {}
  void Write(const unsigned char* data, size_t size) override {
    if (size > kLargestTargetBytes - target.size()) TooLong(shown_);
    target.append(reinterpret_cast<const char*>(data), size);
  }
  [[noreturn]] static void TooLong(const std::string& shown) {
    throw Failure(exit_code::MemberRefused, shown + ": a link whose target is longer than " +
                                                std::to_string(kLargestTargetBytes) + " bytes; not restored");
  }
  std::string target;

 private:
  const std::string& shown_;
};

}  // namespace

std::string LinkRefusal(std::string_view target, size_t depth) {
  if (target.empty()) return "an empty target";
  if (target.find('\0') != std::string_view::npos) return "a NUL byte in its target";
  if (target.front() == '/' || target.front() == '\\') return "an absolute target, outside the folder";
  bool afterName = false;
  size_t climbs = 0;
  // "\" counts as a separator too, as in member names: the stricter reading.
  for (size_t at = 0; at <= target.size();) {
    const size_t end = std::min(target.find_first_of("/\\", at), target.size());
    const std::string_view part = target.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    if (part != "..") {
      afterName = true;
    } else if (afterName) {
      return "a \"..\" after a name in its target, which may lead outside the folder";
    } else if (++climbs > depth) {
      return "a target outside the folder";
    }
  }
  return {};
}

void RestoreLink(const Archive& archive, const EntryRecord& entry, const MemberInfo& member, Prompts& prompts,
                 int folderFd, const std::string& fileName, size_t depth, bool replacing, const std::string& shown) {
  if (member.size > kLargestTargetBytes) TargetSink::TooLong(shown);
  TargetSink sink(shown);
  DecodeMember(archive, entry, member, prompts, sink, shown);
  // Unix writers store the bytes the file system has; those that are no UTF-8 are
  // read as code page 437, as the names are.
  const std::string target = WellFormedUtf8(sink.target) ? sink.target : platform::Cp437ToUtf8(sink.target);
  if (const std::string refusal = LinkRefusal(target, depth); !refusal.empty()) {
    throw Failure(exit_code::MemberRefused,
                  shown + ": a link to " + Printable(target) + ": " + refusal + "; not restored");
  }
  if (const int error = PlaceLink(folderFd, target, fileName, replacing); error != 0) {
    throw Failure(exit_code::WriteFailed, shown + ": the link cannot be made: " + std::strerror(error));
  }
  if (member.modified) {
    const timespec times[2] = {*member.modified, *member.modified};
    utimensat(folderFd, fileName.c_str(), times, AT_SYMLINK_NOFOLLOW);
  }
}

}  // namespace pkunzip
