/*
 * Serves the DOS calls of the file layer from a map of named entries and a table of handles, so
 * that the layer can run on a host without DOS. Building a DosInMemory fills its call table with
 * plain functions, which find the one living instance through `serving`. A call that can fail
 * first asks whether it has to, a read or write also whether to move less, and only then runs the
 * member of the same name. Handles know their file by its canonical name alone, so its bytes are
 * looked up at each transfer.
 */
#include "dos_in_memory.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <type_traits>

namespace quipstow::testing {
namespace {

// The call table holds plain function pointers, which carry no object, so the entries reach the
// instance through this pointer. It is null while no instance lives.
DosInMemory* serving = nullptr;

constexpr std::uint16_t kFileNotFound = 2;
constexpr std::uint16_t kPathNotFound = 3;
constexpr std::uint16_t kTooManyOpenFiles = 4;
constexpr std::uint16_t kInvalidHandle = 6;
constexpr std::uint16_t kSeekError = 25;
constexpr std::uint16_t kFileExists = 80;
constexpr std::size_t kProcessHandles = 20;
// Handles 0 to 4 are the standard ones, which DOS opens for a program. Of the 20, 15 are thus left
// for files, and a 16th open gives error 4.
constexpr std::uint16_t kFirstFreeHandle = 5;
constexpr std::uint16_t kArchiveAttribute = 0x20;
// The device information of a file on drive C (2), and of NUL.
constexpr std::uint16_t kFileOnDriveC = 2;
constexpr std::uint16_t kNulDevice = dos::kIsCharacterDevice | 0x04;
constexpr std::string_view kDrive = "C:\\";
constexpr std::string_view kNul = "NUL";

constexpr bool isTransfer(DosCall call) {
  return call == DosCall::readFile || call == DosCall::writeFile;
}

// The entry for `kCall`: the DOS in memory's service, unless it fails now.
// The time and the device error can't fail, and aren't logged.
template <DosCall kCall, auto kMethod, typename Result, typename... Args>
Result interposed(Args... args) {
  DosInMemory& dos = DosInMemory::active();
  if constexpr (std::is_same_v<Result, dos::Answer> ||
                std::is_same_v<Result, dos::Position>) {
    DosError error;
    if (dos.failsNow(kCall, error)) {
      // A handle that fails to close is given up all the same.
      if constexpr (kCall == DosCall::closeFile) (dos.*kMethod)(args...);
      // Kept for lastDeviceError, which tells the caller the device failure behind an error 83.
      dos.recordDeviceError(error.device);
      return Result{0, error.extended};
    }
    if constexpr (isTransfer(kCall)) {
      if (dos.shortensNow()) {
        // Half of the count moves: 7 becomes 3. A count of 1 stays whole, since halving it would
        // give 0, which means the end of the file to a reader and a cut at the position to
        // writeFile.
        return [&dos](std::uint16_t handle, auto bytes, std::uint16_t count) {
          return (dos.*kMethod)(
              handle, bytes,
              static_cast<std::uint16_t>(count > 1 ? count / 2 : count));
        }(args...);
      }
    }
  }
  return (dos.*kMethod)(args...);
}

// The pointer serves only to deduce the call's result and argument types; it is never called, so
// the constructor can pass null.
template <DosCall kCall, auto kMethod, typename Result, typename... Args>
auto interposer(Result (*)(Args...)) {
  return &interposed<kCall, kMethod, Result, Args...>;
}

constexpr std::string_view kNames[] = {
#define QUIPSTOW_NAME_OF(member) #member,
    QUIPSTOW_DOS_CALLS(QUIPSTOW_NAME_OF)
#undef QUIPSTOW_NAME_OF
};
static_assert(std::size(kNames) == kDosCallKinds);

}  // namespace

std::string_view nameOf(DosCall call) {
  return kNames[static_cast<std::size_t>(call)];
}

DosInMemory::DosInMemory() : handles_(kProcessHandles) {
  // A second instance would take over the calls of the first, so two at a time end the test
  // program.
  if (serving != nullptr) std::abort();
  serving = this;
  for (std::uint16_t handle = 0; handle < kFirstFreeHandle; ++handle) {
    handles_[handle] = {true, true, "CON"};
  }
#define QUIPSTOW_INTERPOSE(member)                                   \
  calls_.member = interposer<DosCall::member, &DosInMemory::member>( \
      static_cast<decltype(&dos::member)>(nullptr));
  QUIPSTOW_DOS_CALLS(QUIPSTOW_INTERPOSE)
#undef QUIPSTOW_INTERPOSE
}

DosInMemory::~DosInMemory() { serving = nullptr; }

DosInMemory& DosInMemory::active() { return *serving; }

// Gives the key of a name in entries_: c:/sub/new.tag becomes C:\SUB\NEW.TAG and then SUB\NEW.TAG.
// The drive is compared after the capitals and backslashes are in place, so c:/ is stripped too. A
// name without a drive counts from the root.
std::string DosInMemory::canonical(std::string_view name) {
  std::string path;
  for (char c : name) {
    path +=
        c == '/'
            ? '\\'
            : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  if (path.starts_with(kDrive)) path.erase(0, kDrive.size());
  return path;
}

// `name` must be canonical. NEW.TAG has no backslash and lies in the root, which always exists;
// NODIR\X.TAG needs an entry NODIR that is a directory, not a file.
bool DosInMemory::parentExists(const std::string& name) const {
  std::size_t end = name.rfind('\\');
  if (end == std::string::npos) return true;
  auto parent = entries_.find(name.substr(0, end));
  return parent != entries_.end() && parent->second.directory;
}

DosInMemory::Open* DosInMemory::openOf(std::uint16_t handle) {
  if (handle >= handles_.size() || !handles_[handle].used) return nullptr;
  return &handles_[handle];
}

dos::Answer DosInMemory::newHandle(const std::string& name, dos::OpenMode mode,
                                   bool device) {
  for (std::uint16_t handle = kFirstFreeHandle; handle < handles_.size();
       ++handle) {
    if (!handles_[handle].used) {
      handles_[handle] = {true, device, name, mode, 0};
      return {handle, 0};
    }
  }
  return {0, kTooManyOpenFiles};
}

// Sets up the disk directly: it replaces an entry of that name, even a read-only one, asks for no
// parent directory and draws nothing from the free space.
void DosInMemory::putFile(std::string_view name, std::string_view bytes,
                          bool readOnly) {
  entries_[canonical(name)] = {std::string(bytes), readOnly, false};
}

void DosInMemory::makeDirectory(std::string_view name) {
  entries_[canonical(name)] = {"", false, true};
}

std::optional<std::string> DosInMemory::fileBytes(std::string_view name) const {
  auto entry = entries_.find(canonical(name));
  if (entry == entries_.end() || entry->second.directory) return std::nullopt;
  return entry->second.bytes;
}

std::set<std::string> DosInMemory::names() const {
  std::set<std::string> names;
  for (const auto& [name, entry] : entries_) names.insert(name);
  return names;
}

int DosInMemory::openHandles() const {
  return static_cast<int>(
      std::count_if(handles_.begin() + kFirstFreeHandle, handles_.end(),
                    [](const Open& open) { return open.used; }));
}

dos::Answer DosInMemory::openFile(const char* name, dos::OpenMode mode) {
  std::string path = canonical(name);
  if (path == kNul) return newHandle(path, mode, true);
  auto entry = entries_.find(path);
  if (entry == entries_.end()) {
    return {0, parentExists(path) ? kFileNotFound : kPathNotFound};
  }
  if (entry->second.directory ||
      (entry->second.readOnly && mode != dos::OpenMode::kRead)) {
    return {0, kDosAccessDenied};
  }
  return newHandle(path, mode, false);
}

dos::Answer DosInMemory::createNewFile(const char* name, std::uint16_t) {
  std::string path = canonical(name);
  if (path == kNul) return newHandle(path, dos::OpenMode::kReadWrite, true);
  if (!parentExists(path)) return {0, kPathNotFound};
  auto entry = entries_.find(path);
  if (entry != entries_.end()) {
    return {0, entry->second.directory ? kDosAccessDenied : kFileExists};
  }
  dos::Answer opened = newHandle(path, dos::OpenMode::kReadWrite, false);
  // The entry follows the handle, so a full handle table leaves no empty file behind.
  if (!opened.failed()) entries_[path] = {};
  return opened;
}

dos::Answer DosInMemory::closeFile(std::uint16_t handle) {
  Open* open = openOf(handle);
  if (open == nullptr) return {0, kInvalidHandle};
  *open = {};
  return {0, 0};
}

dos::Answer DosInMemory::commitFile(std::uint16_t handle) {
  if (openOf(handle) == nullptr) return {0, kInvalidHandle};
  return {0, 0};
}

dos::Answer DosInMemory::readFile(std::uint16_t handle, void* bytes,
                                  std::uint16_t count) {
  Open* open = openOf(handle);
  if (open == nullptr) return {0, kInvalidHandle};
  if (open->mode == dos::OpenMode::kWrite) return {0, kDosAccessDenied};
  if (open->device) return {0, 0};
  const std::string& file = entries_[open->name].bytes;
  // A seek may have left the position beyond the end. Without this limit the subtraction below
  // would wrap round; with it, a read at position 10 in a file of 6 bytes moves 0.
  std::size_t start = std::min<std::size_t>(open->position, file.size());
  std::size_t moved = std::min<std::size_t>(count, file.size() - start);
  std::memcpy(bytes, file.data() + start, moved);
  open->position += static_cast<std::uint32_t>(moved);
  return {static_cast<std::uint16_t>(moved), 0};
}

// A write of no bytes cuts or extends the file to the position; on a full
// disk a write moves what fits.
dos::Answer DosInMemory::writeFile(std::uint16_t handle, const void* bytes,
                                   std::uint16_t count) {
  Open* open = openOf(handle);
  if (open == nullptr) return {0, kInvalidHandle};
  if (open->mode == dos::OpenMode::kRead) return {0, kDosAccessDenied};
  if (open->device) return {count, 0};
  std::string& file = entries_[open->name].bytes;
  // The size that the file can reach: an empty file with 4 bytes free has room for 4, so a write
  // of 7 from its start moves 4. SIZE_MAX stands for a disk without limit, and adding to it would
  // wrap round.
  std::size_t room =
      freeSpace_ == SIZE_MAX ? SIZE_MAX : file.size() + freeSpace_;
  std::size_t fits = open->position >= room
                         ? 0
                         : std::min<std::size_t>(count, room - open->position);
  if (count == 0) {
    file.resize(open->position);
  } else if (fits > 0) {
    // Only growth uses up space: 16 bytes written at the start of a file of 64 leave the free
    // space as it is. The charge comes before the resize, since it needs the old size.
    std::size_t grown = std::max(file.size(), open->position + fits);
    if (freeSpace_ != SIZE_MAX) freeSpace_ -= grown - file.size();
    file.resize(grown);
    std::memcpy(file.data() + open->position, bytes, fits);
    open->position += static_cast<std::uint32_t>(fits);
  }
  return {static_cast<std::uint16_t>(fits), 0};
}

dos::Position DosInMemory::seekFile(std::uint16_t handle, std::uint32_t offset,
                                    dos::SeekFrom from) {
  Open* open = openOf(handle);
  if (open == nullptr) return {0, kInvalidHandle};
  std::int64_t base = 0;
  if (from == dos::SeekFrom::kCurrent) base = open->position;
  // A device has no entry, and looking it up by [] would add one that names() would then list.
  if (from == dos::SeekFrom::kEnd && !open->device) {
    base = static_cast<std::int64_t>(entries_[open->name].bytes.size());
  }
  // From the start the offset is unsigned; otherwise it is signed, so FFFFFFFFh from the end means
  // one byte before it. The 64-bit sum lets a negative result show. A position beyond the end is
  // allowed.
  std::int64_t position = from == dos::SeekFrom::kStart
                              ? std::int64_t{offset}
                              : base + static_cast<std::int32_t>(offset);
  if (position < 0) return {0, kSeekError};
  open->position = static_cast<std::uint32_t>(position);
  return {open->position, 0};
}

dos::Answer DosInMemory::deviceInformation(std::uint16_t handle) {
  Open* open = openOf(handle);
  if (open == nullptr) return {0, kInvalidHandle};
  return {open->device ? kNulDevice : kFileOnDriveC, 0};
}

dos::Answer DosInMemory::fileAttributes(const char* name) {
  std::string path = canonical(name);
  auto entry = entries_.find(path);
  if (entry == entries_.end()) {
    return {0, parentExists(path) ? kFileNotFound : kPathNotFound};
  }
  if (entry->second.directory) return {dos::kDirectoryAttribute, 0};
  return {static_cast<std::uint16_t>(
              kArchiveAttribute |
              (entry->second.readOnly ? dos::kReadOnlyAttribute : 0)),
          0};
}

// Function 56h refuses a new name that a file has already with error 5.
dos::Answer DosInMemory::renameFile(const char* from, const char* to) {
  std::string fromPath = canonical(from);
  std::string toPath = canonical(to);
  auto entry = entries_.find(fromPath);
  if (entry == entries_.end()) {
    return {0, parentExists(fromPath) ? kFileNotFound : kPathNotFound};
  }
  if (!parentExists(toPath)) return {0, kPathNotFound};
  if (entries_.count(toPath) != 0) return {0, kDosAccessDenied};
  Entry moved = entry->second;
  entries_.erase(entry);
  entries_[toPath] = moved;
  // Handles find their bytes by name, so those open on the file must follow it, or their next read
  // or write would look under the old name.
  for (Open& open : handles_) {
    if (open.used && open.name == fromPath) open.name = toPath;
  }
  return {0, 0};
}

dos::Answer DosInMemory::deleteFile(const char* name) {
  std::string path = canonical(name);
  auto entry = entries_.find(path);
  if (entry == entries_.end()) {
    return {0, parentExists(path) ? kFileNotFound : kPathNotFound};
  }
  if (entry->second.directory || entry->second.readOnly) {
    return {0, kDosAccessDenied};
  }
  if (freeSpace_ != SIZE_MAX) freeSpace_ += entry->second.bytes.size();
  entries_.erase(entry);
  return {0, 0};
}

// `canonicalPath` must have room for kCanonicalNameSize bytes: a longer path is cut to leave one
// for the ending zero. The name needn't exist.
dos::Answer DosInMemory::canonicalName(const char* name, char* canonicalPath) {
  std::string path = std::string(kDrive) + canonical(name);
  path.resize(std::min<std::size_t>(path.size(), dos::kCanonicalNameSize - 1));
  std::memcpy(canonicalPath, path.c_str(), path.size() + 1);
  return {0, 0};
}

// Advances by one at each call, so successive readings differ and don't depend on the host's
// clock.
std::uint32_t DosInMemory::timeOfDay() { return clock_++; }

std::uint8_t DosInMemory::lastDeviceError() { return deviceError_; }

}  // namespace quipstow::testing
