#include "platform/posix/name_lookup.h"

#include <optional>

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

std::optional<std::string> findIgnoringCase(const SystemCalls& calls,
                                            const std::string& directory,
                                            std::string_view component) {
  DIR* dir = calls.opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* entry = calls.readdir(dir)) {
    std::string_view entryName = entry->d_name;
    if (!equalIgnoringCase(entryName, component)) continue;
    if (!best || entryName < *best) best = std::string(entryName);
  }
  calls.closedir(dir);
  return best;
}

}  // namespace

std::string resolveName(const SystemCalls& calls, std::string_view name) {
  std::string resolved;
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
      if (auto match = findIgnoringCase(calls, directory, component)) {
        candidate = directory + *match;
      }
    }
    resolved = std::move(candidate);
    if (end == name.size()) break;
    resolved += '/';
    start = end + 1;
  }
  return resolved;
}

std::string directoryOf(std::string_view path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

}  // namespace quipstow
