#include "platform/posix/name_lookup.h"

#include <cerrno>

#include "platform/ascii_names.h"
#include "platform/posix/errno_code.h"

namespace quipstow {
namespace {

// A directory entry's name: NAME_MAX does not count its NUL.
using EntryName = BoundedText<NAME_MAX>;

bool exists(const SystemCalls& calls, const Path& path) {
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
IoCode findIgnoringCase(const SystemCalls& calls, const Path& directory,
                        std::string_view component, EntryName& match) {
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
        (match.empty() || entryName < match.view())) {
      match.assign(entryName);
    }
    errno = 0;
  }
  int error = errno;
  calls.closedir(dir);
  return error == 0 ? io_code::kOk : ioCodeFromErrno(error, IoDirection::kOpen);
}

}  // namespace

IoCode resolveName(const SystemCalls& calls, std::string_view name,
                   Path& resolved) {
  constexpr IoCode kPathTooLong = io_code::kPathNotFound;  // as ENAMETOOLONG
  resolved.clear();
  std::size_t start = 0;
  if (!name.empty() && name.front() == '/') {
    resolved.append('/');
    start = 1;
  }
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view component(name.data() + start, end - start);
    std::size_t directoryLength = resolved.size();
    if (!resolved.append(component)) return kPathTooLong;
    if (!component.empty() && component != "." && component != ".." &&
        !exists(calls, resolved)) {
      // The directory is looked into with the component taken off again; a
      // match has the component's length.
      resolved.cut(directoryLength);
      EntryName match;
      IoCode code = findIgnoringCase(calls, resolved, component, match);
      if (code != io_code::kOk) return code;
      resolved.append(match.empty() ? component : match.view());
    }
    if (end == name.size()) break;
    if (!resolved.append('/')) return kPathTooLong;
    start = end + 1;
  }
  return io_code::kOk;
}

Path directoryOf(std::string_view path) {
  std::size_t slash = path.rfind('/');
  Path directory;
  if (slash == std::string_view::npos) {
    directory.append('.');
  } else if (slash == 0) {
    directory.append('/');
  } else {
    directory.append(std::string_view(path.data(), slash));
  }
  return directory;
}

}  // namespace quipstow
