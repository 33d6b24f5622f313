#pragma once

#include <sys/types.h>

#include "platform/io_code.h"
#include "platform/posix/name_lookup.h"
#include "platform/posix/system_calls.h"

namespace quipstow {

// The ways a new file is made without its name and then named whole, where
// no other file has the name: an unnamed file linked under it, else a file
// under a hidden temporary name given the name by a hard link or a rename
// that never replaces, else, in a turn that the runs take by a lock on the
// directory, a rename while the name is still free.

// How a new file gets its name, chosen when it is made.
enum class NamingWay {
  kLinkUnnamedFile,    // an unnamed file, linked under the name
  kNameTemporaryFile,  // a file under a hidden temporary name
};

// The mode the system gave a new file, where its owner's read and write
// access were lent to it.
struct GivenMode {
  bool lent = false;
  mode_t mode = 0;
};

struct NewFile {
  NamingWay way;
  Path temporaryPath;  // "" for an unnamed file
  GivenMode givenMode;
};

enum class Naming { kNamed, kNameTaken, kNotHere, kFailed };

// How a try to name a file ended; the code tells why it failed.
struct NamingOutcome {
  Naming naming;
  IoCode code = io_code::kOk;
};

// Makes a new file, open for reading and writing at `descriptor`, in the
// directory of `target`: an unnamed file where the file system has them, so
// that a run killed at any moment leaves nothing behind; else a file under a
// hidden temporary name, which only kill -9 or a power cut can leave. A mode
// that lets its owner not read and write it is lent both, so that it can be
// opened again by its name; giveModeBack gives the mode back.
IoCode makeNewFile(const SystemCalls& calls, const Path& target,
                   int& descriptor, NewFile& file);

// Names the new file open at `descriptor` `target`: the way chosen when the
// file was made is tried first; where the file system turns out to lack it,
// the next one takes over.
NamingOutcome nameNewFile(const SystemCalls& calls, int descriptor,
                          NewFile& file, const Path& target);

// Removes the new file's temporary name, if it has one.
void removeTemporaryName(const SystemCalls& calls, const NewFile& file);

// Gives the file at `descriptor` the mode it was given, where access to it
// was lent.
IoCode giveModeBack(const SystemCalls& calls, int descriptor, GivenMode mode);

// Puts the names in a directory on the disk, with the directory's own sync.
IoCode syncDirectory(const SystemCalls& calls, const Path& directory);

}  // namespace quipstow
