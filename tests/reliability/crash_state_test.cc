// Rebuilds every state that a power cut may leave on the disk during a run
// and right after it, from the calls the run made, and judges each of them:
// the tag file is as it was or a whole tag file with the run's first lines,
// never empty or without its header under its name; the text is as it was
// followed by the first of the listing; and once the run has ended well,
// what it wrote is all on the disk. The run is recorded through the
// system-call table of the POSIX file services (SystemCallRecord), on real
// files, for every way a new tag file gets its name; crash_model.h says
// which states follow from a record. Each fault of order that a sync left
// out would make is planted through the same table and must be caught.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "crash_model.h"
#include "format_model.h"
#include "support/directory_listing.h"
#include "support/faulty_file_system.h"
#include "support/in_process_run.h"
#include "support/native_file_system.h"
#include "support/scoped_temp_dir.h"
#include "support/system_call_faults.h"
#include "support/system_call_record.h"

namespace quipstow {
namespace {

using crash::CrashModel;
using crash::Names;
using testing::fileBytesIfAny;
using testing::RecordedCall;
using testing::ScopedTempDir;
using testing::SystemCall;
using testing::SystemCallFaults;
using testing::SystemCallRecord;
using Kind = RecordedCall::Kind;

constexpr const char* kTextName = "TEXT.TXT";
constexpr const char* kTagName = "TAGS.TAG";
constexpr const char* kBystanderName = "OTHER.TXT";
constexpr std::string_view kBystanderBytes = "left alone\r\n";
constexpr std::string_view kTemporaryPrefix = ".quipstow-";
// Faults told per run: enough to see what went wrong.
constexpr std::size_t kFaultsShown = 5;

// How a new tag file gets its name, as the file system leaves it: the calls
// that it lacks, each failing every time with its error; and what shows the
// way in the record: whether an unnamed file was made, and the entry of the
// table that gave the tag file its name.
struct CreationWay {
  const char* name;
  std::vector<std::pair<SystemCall, int>> lacking;
  bool makesUnnamedFile;
  const char* namedThrough;
};

const CreationWay kUnnamedFile{
    "an unnamed file linked", {}, true, "linkUnnamed"};
const CreationWay kCopyOfUnnamedFile{"an unnamed file copied and linked",
                                     {{SystemCall::linkUnnamed, EPERM}},
                                     true,
                                     "link"};
const CreationWay kTemporaryLinked{"a temporary file linked",
                                   {{SystemCall::openUnnamed, EOPNOTSUPP}},
                                   false,
                                   "link"};
const CreationWay kTemporaryRenamed{
    "a temporary file renamed",
    {{SystemCall::openUnnamed, EOPNOTSUPP}, {SystemCall::link, EPERM}},
    false,
    "renameWithoutReplacing"};
const CreationWay kRenamedInTurn{"a temporary file renamed in turn",
                                 {{SystemCall::openUnnamed, EOPNOTSUPP},
                                  {SystemCall::link, EPERM},
                                  {SystemCall::renameWithoutReplacing, EINVAL}},
                                 false,
                                 "rename"};

struct Scenario {
  const char* id;
  bool extraction;
  std::optional<std::string> text;
  std::optional<std::string> tag;
  const CreationWay* way = nullptr;  // for an import that creates
};

// More tag lines than one text buffer of 128 KiB takes.
std::string largeTagFile() {
  return tag_bytes::tagFile(3, model::importedLines(tag_bytes::numberedText(
                                   2400, model::kTagLineLimit)));
}

std::vector<Scenario> scenarios() {
  std::string creationText = tag_bytes::numberedText(64, 30) + "\r\nlast";
  std::string threeLines = tag_bytes::tagFile(1, {"A", "BB", "CCC"});
  return {
      {"CreationLinkingAnUnnamedFile", false, creationText, std::nullopt,
       &kUnnamedFile},
      {"CreationCopyingAnUnnamedFile", false, creationText, std::nullopt,
       &kCopyOfUnnamedFile},
      {"CreationLinkingATemporaryFile", false, creationText, std::nullopt,
       &kTemporaryLinked},
      {"CreationRenamingATemporaryFile", false, creationText, std::nullopt,
       &kTemporaryRenamed},
      {"CreationRenamingInTurn", false, creationText, std::nullopt,
       &kRenamedInTurn},
      {"ImportOf64LinesIntoATagFile", false, tag_bytes::numberedText(64, 40),
       threeLines},
      {"ExtractionToANewText", true, std::nullopt, largeTagFile()},
      {"ExtractionAppendingToAText", true, "HEAD\r\n\x1a", largeTagFile()},
  };
}

void PrintTo(const Scenario& scenario, std::ostream* out) {
  *out << scenario.id;
}

void layOut(const Scenario& scenario) {
  testing::writeFileBytes(kBystanderName, kBystanderBytes);
  if (scenario.text) testing::writeFileBytes(kTextName, *scenario.text);
  if (scenario.tag) testing::writeFileBytes(kTagName, *scenario.tag);
}

// A run as the record saw it, with the files it left.
struct RecordedRun {
  std::vector<testing::StartingFile> starting;
  std::vector<RecordedCall> record;
  int fileSyncs = 0;
  testing::InProcessRun run;
  std::set<std::string> namesLeft;
  std::string tagLeft;
  std::string textLeft;
};

// Runs the scenario in a fresh directory through a table that records its
// calls, and that `plant` may tell to leave out syncs.
RecordedRun recordRun(
    const Scenario& scenario,
    const std::function<void(SystemCallRecord&)>& plant = {}) {
  ScopedTempDir dir;
  layOut(scenario);
  SystemCallRecord record;
  if (plant) plant(record);
  SystemCallFaults faults(record.calls());
  if (scenario.way != nullptr) {
    for (auto [call, error] : scenario.way->lacking) {
      faults.failEvery(call, error);
    }
  }
  testing::NativeFileSystem native(faults.calls());
  testing::FaultyFileSystem files(native);
  RecordedRun recorded;
  recorded.run = scenario.extraction
                     ? runProgramInProcess(files, {"/X", kTagName, kTextName})
                     : runProgramInProcess(files, {kTextName, kTagName});
  recorded.starting = record.startingFiles();
  recorded.record = record.record();
  recorded.fileSyncs = record.fileSyncs();
  recorded.namesLeft = testing::directoryEntries();
  recorded.tagLeft = fileBytesIfAny(kTagName).value_or("");
  recorded.textLeft = fileBytesIfAny(kTextName).value_or("");
  return recorded;
}

// What every state is judged against: the files before the run and the
// ones the run left.
struct Expected {
  std::optional<std::string> tag;
  std::optional<std::string> text;
  std::string tagLeft;
  std::vector<std::string> newLines;  // what the import appends
  std::string listing;                // what the extraction writes
};

Expected expectedOf(const Scenario& scenario, const RecordedRun& clean) {
  Expected expected{scenario.tag, scenario.text, clean.tagLeft, {}, {}};
  if (scenario.extraction) {
    expected.listing =
        model::listing(model::viewTagFile(scenario.tag.value_or("")).lines);
  } else {
    expected.newLines = model::importedLines(scenario.text.value_or(""));
  }
  return expected;
}

// Why a tag file may not be found so after a power cut, or "" when it may:
// missing where it was missing, as it was, or whole records behind the old
// header (the new one's of a new file) with the old or the run's current
// index, an index within the records, the old tag lines and the first of
// the new ones.
std::string tagStateFault(const std::optional<std::string>& tag,
                          const Expected& expected) {
  const std::optional<std::string>& old = expected.tag;
  if (!tag) return old ? "gone" : "";
  if (tag == old) return "";
  if (tag->empty()) return "empty";
  if (tag->size() < model::kRecord) return "without a whole header";
  if (tag->size() % model::kRecord != 0) return "a record cut short";
  std::int32_t lastIndex =
      static_cast<std::int32_t>(tag->size() / model::kRecord) - 1;
  std::int16_t index = model::storedCurrentIndex(*tag);
  if (index < -1 || index > lastIndex) {
    return "a current index beyond its records";
  }
  return model::appendedTagFileFault(
      *tag, old, model::storedCurrentIndex(expected.tagLeft),
      expected.newLines);
}

// Why a text may not be found so after a power cut, or "" when it may:
// missing where it was missing, as it was, or its old content, cut at its
// mark or not, followed by the first bytes of the listing. Its last line
// may be cut where the cut falls inside a write: a file that grows in place
// can't be kept from that by any order of calls.
std::string textStateFault(const std::optional<std::string>& text,
                           const Expected& expected) {
  const std::optional<std::string>& old = expected.text;
  if (text == old) return "";
  if (!text) return "gone";
  if (model::isAppendedText(*text, old.value_or(""), expected.listing)) {
    return "";
  }
  return "not its old content followed by the first of the listing";
}

std::string describe(const RecordedCall& call) {
  switch (call.kind) {
    case Kind::kCreate:
      return "create " + (call.name.empty() ? "(unnamed)" : call.name);
    case Kind::kLink:
      return "link to " + call.name;
    case Kind::kRename:
      return "rename " + call.from + " to " + call.name;
    case Kind::kUnlink:
      return "unlink " + call.name;
    case Kind::kWrite:
      return "write of " + std::to_string(call.bytes.size()) + " at " +
             std::to_string(call.offset);
    case Kind::kTruncate:
      return "truncate to " + std::to_string(call.offset);
    case Kind::kSync:
      return "sync";
    case Kind::kSyncDirectory:
      return "sync of the directory";
  }
  return "";
}

std::string where(const CrashModel& model, const RecordedRun& recorded,
                  std::size_t count) {
  std::string at = "a power cut after call " + std::to_string(count) + " of " +
                   std::to_string(model.calls());
  if (count > 0) at += " (" + describe(recorded.record[count - 1]) + ")";
  return at;
}

bool isTemporaryName(const std::string& name) {
  return name.starts_with(kTemporaryPrefix) && name.ends_with(".tmp");
}

// Judges every state a power cut may leave; gives the faults found, and
// counts the states.
std::vector<std::string> crashStateFaults(const RecordedRun& recorded,
                                          const Expected& expected,
                                          int& states) {
  CrashModel model(recorded.starting, recorded.record);
  std::vector<std::string> faults;
  auto judge = [&](const Names& names, const char* name, std::size_t count,
                   auto fault) {
    auto found = names.find(name);
    std::vector<std::optional<std::string>> contents = {std::nullopt};
    if (found != names.end()) {
      contents.clear();
      for (std::string& content : model.contentsAtCrash(found->second, count)) {
        contents.emplace_back(std::move(content));
      }
    }
    for (const std::optional<std::string>& content : contents) {
      ++states;
      std::string why = fault(content, expected);
      if (!why.empty()) {
        faults.push_back(where(model, recorded, count) + ": " + name + " " +
                         why);
      }
    }
  };
  for (std::size_t count = 0; count <= model.calls(); ++count) {
    for (const Names& names : model.namesAtCrash(count)) {
      judge(names, kTagName, count, tagStateFault);
      judge(names, kTextName, count, textStateFault);
      for (const auto& [name, file] : names) {
        if (name != kTagName && name != kTextName && name != kBystanderName &&
            !isTemporaryName(name)) {
          faults.push_back(where(model, recorded, count) + ": the name " +
                           name);
        }
      }
      if (faults.size() >= kFaultsShown) return faults;
    }
  }
  return faults;
}

// After the last call, the names and the content of every named file have
// one state alone, the one the run left.
std::vector<std::string> unsyncedFaults(const RecordedRun& recorded) {
  CrashModel model(recorded.starting, recorded.record);
  std::size_t end = model.calls();
  std::vector<std::string> faults;
  for (const Names& names : model.namesAtCrash(end)) {
    if (names != model.namesAfter(end)) {
      std::string left;
      for (const auto& [name, file] : names) left += " " + name;
      faults.push_back("the names are not on the disk: a power cut may leave" +
                       left);
      break;
    }
  }
  for (const auto& [name, file] : model.namesAfter(end)) {
    std::vector<std::string> contents = model.contentsAtCrash(file, end);
    if (contents.size() > 1) {
      faults.push_back(
          name + " not on the disk: " + std::to_string(contents.size() - 1) +
          " other states of it are possible");
    }
  }
  return faults;
}

// The record must tell the run as the files show it, or the states built
// from it mean nothing.
void expectRecordShowsTheRun(const RecordedRun& recorded) {
  CrashModel model(recorded.starting, recorded.record);
  Names names = model.namesAfter(model.calls());
  std::set<std::string> modelled;
  for (const auto& [name, file] : names) modelled.insert(name);
  EXPECT_EQ(modelled, recorded.namesLeft);
  for (const auto& [name, content] :
       {std::pair{kTagName, recorded.tagLeft},
        std::pair{kTextName, recorded.textLeft}}) {
    if (names.count(name) != 0) {
      EXPECT_EQ(model.contentAfter(names[name], model.calls()), content)
          << name;
    }
  }
}

// Whether the record shows the creation way.
bool showsWay(const RecordedRun& recorded, const CreationWay& way) {
  bool unnamed = false;
  for (const RecordedCall& call : recorded.record) {
    unnamed = unnamed || (call.kind == Kind::kCreate && call.name.empty());
    if (call.name == kTagName && !call.through.empty()) {
      return unnamed == way.makesUnnamedFile &&
             call.through == way.namedThrough;
    }
  }
  return false;
}

std::string joined(const std::vector<std::string>& faults) {
  std::string text;
  for (const std::string& fault : faults) text += "\n  " + fault;
  return text;
}

// The model on a record made by hand: what a write, a link and their syncs
// leave, sector by sector and name by name.
TEST(CrashModelTest, LeavesEveryPrefixOfUnsyncedWritesAndNames) {
  std::vector<testing::StartingFile> starting = {{"OLD", 0, "old"}};
  std::string bytes(1000, 'b');
  std::vector<RecordedCall> record = {
      {Kind::kCreate, 1},
      {Kind::kWrite, 1, {}, {}, 100, bytes},
      {Kind::kLink, 1, "NEW"},
      {Kind::kSync, 1},
      {Kind::kTruncate, 1, {}, {}, 10},
      {Kind::kSyncDirectory},
      {Kind::kUnlink, -1, "OLD"},
  };
  CrashModel model(starting, record);
  std::string written = std::string(100, '\0') + bytes;
  EXPECT_EQ(model.contentsAtCrash(1, 3),
            (std::vector<std::string>{"", written.substr(0, 512),
                                      written.substr(0, 1024), written}));
  EXPECT_EQ(model.contentsAtCrash(1, 5),
            (std::vector<std::string>{written, written.substr(0, 10)}));
  EXPECT_EQ(model.contentsAtCrash(0, 7), (std::vector<std::string>{"old"}));
  EXPECT_EQ(model.namesAtCrash(3),
            (std::vector<Names>{{{"OLD", 0}}, {{"OLD", 0}, {"NEW", 1}}}));
  EXPECT_EQ(model.namesAtCrash(7),
            (std::vector<Names>{{{"OLD", 0}, {"NEW", 1}}, {{"NEW", 1}}}));
}

class CrashStateTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(CrashStateTest, EveryStateAPowerCutLeavesHoldsWholeFiles) {
  const Scenario& scenario = GetParam();
  RecordedRun clean = recordRun(scenario);
  ASSERT_EQ(clean.run.exitStatus, 0) << clean.run.console;
  if (scenario.way != nullptr && !showsWay(clean, *scenario.way)) {
    GTEST_SKIP() << "this build or the temporary directory's file system "
                    "takes another way than "
                 << scenario.way->name;
  }
  std::set<std::string> names = {kTagName, kTextName, kBystanderName};
  EXPECT_EQ(clean.namesLeft, names);
  expectRecordShowsTheRun(clean);
  int states = 0;
  EXPECT_EQ(
      joined(crashStateFaults(clean, expectedOf(scenario, clean), states)), "");
  EXPECT_EQ(joined(unsyncedFaults(clean)), "");
  std::cout << "[ crash    ] " << scenario.id << ": " << clean.record.size()
            << " calls recorded, " << states << " states judged\n";
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CrashStateTest, ::testing::ValuesIn(scenarios()),
    [](const ::testing::TestParamInfo<Scenario>& instance) {
      return std::string(instance.param.id);
    });

// The number of file syncs that the run asked for before the tag file got
// its name.
int syncsBeforeTheName(const RecordedRun& recorded) {
  int syncs = 0;
  for (const RecordedCall& call : recorded.record) {
    if (call.name == kTagName && call.kind != Kind::kUnlink) break;
    if (call.kind == Kind::kSync) ++syncs;
  }
  return syncs;
}

// A fault of order planted in a run, by the syncs it leaves out (as the
// clean run's record numbers them), and which check must catch it: the
// states during the run, or the files once it ended.
struct Plant {
  const char* name;
  bool (*applies)(const Scenario&);
  void (*leaveOut)(SystemCallRecord&, const RecordedRun& clean);
  bool caughtDuringTheRun;
};

bool creates(const Scenario& scenario) {
  return scenario.way != nullptr || (scenario.extraction && !scenario.text);
}

const Plant kPlants[] = {
    {"the name given before the header is synced",
     [](const Scenario& scenario) { return scenario.way != nullptr; },
     [](SystemCallRecord& record, const RecordedRun& clean) {
       record.leaveOutFileSyncs(1, syncsBeforeTheName(clean));
     },
     true},
    {"the sync at the end left out", [](const Scenario&) { return true; },
     [](SystemCallRecord& record, const RecordedRun& clean) {
       record.leaveOutFileSyncs(clean.fileSyncs, clean.fileSyncs);
     },
     false},
    {"the directory never synced", creates,
     [](SystemCallRecord& record, const RecordedRun&) {
       record.leaveOutDirectorySyncs();
     },
     false},
};

TEST(CrashStatePlantTest, EachFaultOfOrderIsCaught) {
  for (const Scenario& scenario : scenarios()) {
    RecordedRun clean = recordRun(scenario);
    if (scenario.way != nullptr && !showsWay(clean, *scenario.way)) continue;
    Expected expected = expectedOf(scenario, clean);
    for (const Plant& plant : kPlants) {
      if (!plant.applies(scenario)) continue;
      RecordedRun planted = recordRun(scenario, [&](SystemCallRecord& record) {
        plant.leaveOut(record, clean);
      });
      int states = 0;
      std::vector<std::string> faults =
          plant.caughtDuringTheRun ? crashStateFaults(planted, expected, states)
                                   : unsyncedFaults(planted);
      EXPECT_FALSE(faults.empty())
          << scenario.id << ", " << plant.name << ": no state was found wrong";
    }
  }
}

}  // namespace
}  // namespace quipstow
