#include "platform/posix/name_lookup.h"

#include <cerrno>

#include "platform/posix/errno_code.h"

namespace quipstow {
namespace {

char foldCase(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (foldCase(a[i]) != foldCase(b[i])) return false;
  }
  return true;
}

bool exists(const SystemCalls& calls, const std::string& path) {
  struct stat info;
  return calls.lstat(path.c_str(), &info) == 0;
}

// A directory that is missing, or that this user may search but not list,
// has nothing to find: the name as given is all there is to try.
bool hasNothingToList(int error) {
  return error == ENOENT || error == ENOTDIR || error == EACCES;
}

// The first entry of `directory` that matches `component` ignoring case, in
// `match`; empty when none does.
IoCode findIgnoringCase(const SystemCalls& calls, const std::string& directory,
                        std::string_view component, std::string& match) {
  match.clear();
  DIR* dir = calls.opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) {
    if (hasNothingToList(errno)) return io_code::kOk;
    return ioCodeFromErrno(errno, IoDirection::kOpen);
  }
  // readdir tells the end of the listing from a failure by errno alone.
  errno = 0;
  while (const dirent* entry = calls.readdir(dir)) {
    std::string_view entryName = entry->d_name;
    if (equalIgnoringCase(entryName, component) &&
        (match.empty() || entryName < match)) {
      match = entryName;
    }
    errno = 0;
  }
  int error = errno;
  calls.closedir(dir);
  return error == 0 ? io_code::kOk : ioCodeFromErrno(error, IoDirection::kOpen);
}

}  // namespace

IoCode resolveName(const SystemCalls& calls, std::string_view name,
                   std::string& resolved) {
  resolved.clear();
  std::size_t start = 0;
  if (!name.empty() && name.front() == '/') {
    resolved = "/";
    start = 1;
  }
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view component = name.substr(start, end - start);
    std::string directory = resolved;
    std::string candidate = resolved + std::string(component);
    if (!component.empty() && component != "." && component != ".." &&
        !exists(calls, candidate)) {
      std::string match;
      IoCode code = findIgnoringCase(calls, directory, component, match);
      if (code != io_code::kOk) return code;
      if (!match.empty()) candidate = directory + match;
    }
    resolved = std::move(candidate);
    if (end == name.size()) break;
    resolved += '/';
    start = end + 1;
  }
  return io_code::kOk;
}

std::string directoryOf(std::string_view path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

}  // namespace quipstow
