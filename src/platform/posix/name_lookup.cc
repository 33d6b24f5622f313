#include "platform/posix/name_lookup.h"

namespace quipstow {
namespace {

// A directory entry's name: NAME_MAX does not count its NUL.
using EntryName = BoundedText<NAME_MAX>;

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

bool exists(const SystemCalls& calls, const Path& path) {
  struct stat info;
  return calls.lstat(path.c_str(), &info) == 0;
}

// The first entry of `directory` that equals `component` ignoring case, in
// `best`; false when there is none.
bool findIgnoringCase(const SystemCalls& calls, const Path& directory,
                      std::string_view component, EntryName& best) {
  DIR* dir = calls.opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent* entry = calls.readdir(dir)) {
    std::string_view entryName = entry->d_name;
    if (!equalIgnoringCase(entryName, component)) continue;
    if (!found || entryName < best.view()) found = best.assign(entryName);
  }
  calls.closedir(dir);
  return found;
}

}  // namespace

bool resolveName(const SystemCalls& calls, std::string_view name,
                 Path& resolved) {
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
    if (!resolved.append(component)) return false;
    if (!component.empty() && component != "." && component != ".." &&
        !exists(calls, resolved)) {
      // The directory is looked into with the component taken off again; a
      // match has the component's length.
      resolved.cut(directoryLength);
      EntryName match;
      resolved.append(findIgnoringCase(calls, resolved, component, match)
                          ? match.view()
                          : component);
    }
    if (end == name.size()) break;
    if (!resolved.append('/')) return false;
    start = end + 1;
  }
  return true;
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
