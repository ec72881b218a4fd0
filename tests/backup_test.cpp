#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "foreseen_result.h"
#include "program_for_others.h"
#include "program_runner.h"
#include "strace_tools.h"
#include "temp_folder.h"

// --backup and --suffix: every file a job replaces or deletes is first kept
// under its backup name in its own folder, the very file, and whatever the
// run cannot keep so it refuses before it writes, as the check foresees.
namespace qn::testing {
namespace {

// A screen of two blocks: the first goes through the filter and loses its
// codes, the second is cut at the marker.
const std::string Screen = "\x0c" + std::string(126, 'm') + "\x03" + "tail\x02" + "\x13\x10rest";
const std::string Converted = std::string(126, 'm') + "tail\x02";

// What stands under each name of a folder, its folders included: a file's
// bytes, "->TARGET" for a link, "/" for a folder and "|" for a FIFO; when
// planted, "=NAME" is another name of the file NAME. The job file is left
// out.
using Tree = std::map<std::string, std::string>;

void Plant(const TempFolder& folder, const Tree& tree) {
  for (const auto& [name, what] : tree) {
    const std::filesystem::path path = folder / name;
    std::filesystem::create_directories(path.parent_path());
    if (what.starts_with("->")) {
      std::filesystem::create_symlink(what.substr(2), path);
    } else if (what == "/") {
      std::filesystem::create_directories(path);
    } else if (what == "|") {
      ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << name;
    } else if (!what.starts_with("=")) {
      folder.Write(name, what);
    }
  }
  for (const auto& [name, what] : tree) {
    if (what.starts_with("=")) {
      std::filesystem::create_hard_link(folder / what.substr(1), folder / name);
    }
  }
}

Tree TreeOf(const TempFolder& folder) {
  Tree tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Path())) {
    const std::string name = entry.path().lexically_relative(folder.Path()).string();
    if (name == "jobs.cfg") {
      continue;
    }
    const auto status = entry.symlink_status();
    tree[name] = std::filesystem::is_symlink(status)
                     ? "->" + std::filesystem::read_symlink(entry.path()).string()
                 : std::filesystem::is_directory(status) ? std::string("/")
                 : std::filesystem::is_fifo(status)      ? std::string("|")
                                                         : folder.Read(name);
  }
  return tree;
}

ino_t InodeOf(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

std::vector<std::string> With(std::vector<std::string> options, const std::string& jobFile) {
  options.push_back(jobFile);
  return options;
}

class Backups : public ::testing::Test {
protected:
  TempFolder folder;
};

struct KeptCase {
  const char* name;
  std::vector<std::string> options;
  Tree before;
  std::string jobFile;
  // Every name afterwards: nothing else is left.
  Tree after;
  // What the check's changes line says.
  std::string changes;
  // Each backup, and the name of the very file it must be.
  std::vector<std::pair<std::string, std::string>> keeps;
};

class Kept : public Backups, public ::testing::WithParamInterface<KeptCase> {};

TEST_P(Kept, IsTheFileTheJobReplacesOrDeletesAndTheCheckNamesIt) {
  const KeptCase& c = GetParam();
  Plant(folder, c.before);
  folder.Write("jobs.cfg", c.jobFile);
  std::map<std::string, ino_t> originals;
  for (const auto& [backup, original] : c.keeps) {
    originals[backup] = InodeOf(folder / original);
  }
  // The options go with --check before it or after it.
  std::vector<std::string> checkFirst = {"--check"};
  checkFirst.insert(checkFirst.end(), c.options.begin(), c.options.end());
  std::vector<std::string> checkAfter = c.options;
  checkAfter.push_back("--check");
  for (const std::vector<std::string>& options : {checkFirst, checkAfter}) {
    const ProgramResult check = RunProgram(folder.Path(), With(options, "jobs.cfg"));
    EXPECT_EQ(check.exitStatus, 0) << check.output << check.errors;
    EXPECT_NE(check.output.find("  changes:     " + c.changes + "\n"), std::string::npos)
        << check.output;
  }
  EXPECT_EQ(TreeOf(folder), c.before) << "the check changed the folder";

  const ProgramResult run = RunProgram(folder.Path(), With(c.options, "jobs.cfg"));
  ASSERT_EQ(run.exitStatus, 0) << run.output << run.errors;
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(TreeOf(folder), c.after);
  for (const auto& [backup, original] : c.keeps) {
    EXPECT_EQ(InodeOf(folder / backup), originals[backup])
        << backup << " is not the file " << original << " was";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, Kept,
    ::testing::Values(
        KeptCase{"InPlace",
                 {"--backup"},
                 {{"MENU.BBS", Screen}},
                 JobFileText({"MENU.BBS", "MENU.BBS", "NNNNN"}),
                 {{"MENU.BBS", Converted}, {"MENU.BBS~", Screen}},
                 "keeps \"MENU.BBS\" as \"MENU.BBS~\"; writes \"MENU.000\", then renames it over "
                 "\"MENU.BBS\"",
                 {{"MENU.BBS~", "MENU.BBS"}}},
        KeptCase{"InPlaceWithASuffixOfItsOwn",
                 {"--suffix=.bak"},
                 {{"MENU.BBS", Screen}},
                 JobFileText({"MENU.BBS", "MENU.BBS", "NNNNN"}),
                 {{"MENU.BBS", Converted}, {"MENU.BBS.bak", Screen}},
                 "keeps \"MENU.BBS\" as \"MENU.BBS.bak\"; writes \"MENU.000\", then renames it "
                 "over \"MENU.BBS\"",
                 {{"MENU.BBS.bak", "MENU.BBS"}}},
        // Beside the file the link leads to; the link stays a link.
        KeptCase{"InPlaceThroughALink",
                 {"--backup=simple"},
                 {{"real", "/"}, {"real/MENU.BBS", Screen}, {"LINK.BBS", "->real/MENU.BBS"}},
                 JobFileText({"LINK.BBS", "LINK.BBS", "NNNNN"}),
                 {{"real", "/"},
                  {"real/MENU.BBS", Converted},
                  {"real/MENU.BBS~", Screen},
                  {"LINK.BBS", "->real/MENU.BBS"}},
                 "keeps \"real/MENU.BBS\" as \"real/MENU.BBS~\"; writes \"real/MENU.000\", then "
                 "renames it over \"real/MENU.BBS\"",
                 {{"real/MENU.BBS~", "real/MENU.BBS"}}},
        KeptCase{"OlderBackupIsReplaced",
                 {"--backup"},
                 {{"MENU.BBS", Screen}, {"MENU.BBS~", "an older backup"}},
                 JobFileText({"MENU.BBS", "MENU.BBS", "NNNNN"}),
                 {{"MENU.BBS", Converted}, {"MENU.BBS~", Screen}},
                 "keeps \"MENU.BBS\" as \"MENU.BBS~\"; writes \"MENU.000\", then renames it over "
                 "\"MENU.BBS\"",
                 {{"MENU.BBS~", "MENU.BBS"}}},
        // After the highest number that stands, whatever stands between.
        KeptCase{"Numbered",
                 {"--backup=numbered"},
                 {{"MENU.BBS", Screen},
                  {"MENU.BBS.~1~", "one"},
                  {"MENU.BBS.~3~", "three"},
                  {"MENU.BBS.~x~", "not a number"},
                  {"MENU.BBS.~07~", "not how cp numbers"}},
                 JobFileText({"MENU.BBS", "MENU.BBS", "NNNNN"}),
                 {{"MENU.BBS", Converted},
                  {"MENU.BBS.~1~", "one"},
                  {"MENU.BBS.~3~", "three"},
                  {"MENU.BBS.~4~", Screen},
                  {"MENU.BBS.~x~", "not a number"},
                  {"MENU.BBS.~07~", "not how cp numbers"}},
                 "keeps \"MENU.BBS\" as \"MENU.BBS.~4~\"; writes \"MENU.000\", then renames it "
                 "over \"MENU.BBS\"",
                 {{"MENU.BBS.~4~", "MENU.BBS"}}},
        // Renamed in its own folder in place of its deletion.
        KeptCase{"LetterFiveInAnotherFolder",
                 {"--backup"},
                 {{"sub", "/"}, {"sub/S.BBS", Screen}},
                 JobFileText({"sub/S.BBS", "D.OUT", "NNNNY"}),
                 {{"sub", "/"}, {"sub/S.BBS~", Screen}, {"D.OUT", Converted}},
                 "creates \"D.OUT\"; keeps \"sub/S.BBS\" as \"sub/S.BBS~\"",
                 {{"sub/S.BBS~", "sub/S.BBS"}}},
        KeptCase{"LetterFiveNumberedOverNothing",
                 {"--backup=numbered"},
                 {{"S.BBS", Screen}, {"S.BBS.~2~", "two"}},
                 JobFileText({"S.BBS", "D.OUT", "NNNNY"}),
                 {{"S.BBS.~2~", "two"}, {"S.BBS.~3~", Screen}, {"D.OUT", Converted}},
                 "creates \"D.OUT\"; keeps \"S.BBS\" as \"S.BBS.~3~\"",
                 {{"S.BBS.~3~", "S.BBS"}}},
        // The new destination takes the old one's place in one rename.
        KeptCase{"IntoAnExistingDestination",
                 {"--backup"},
                 {{"S.BBS", Screen}, {"D.OUT", "the old destination"}},
                 JobFileText({"S.BBS", "D.OUT", "NNNNN"}),
                 {{"S.BBS", Screen}, {"D.OUT", Converted}, {"D.OUT~", "the old destination"}},
                 "keeps \"D.OUT\" as \"D.OUT~\"; writes \"D.000\", then renames it over \"D.OUT\"",
                 {{"D.OUT~", "D.OUT"}, {"S.BBS", "S.BBS"}}},
        KeptCase{"MovedIntoAnExistingDestination",
                 {"--backup"},
                 {{"S.BBS", Screen}, {"D.OUT", "the old destination"}},
                 JobFileText({"S.BBS", "D.OUT", "NNNNY"}),
                 {{"S.BBS~", Screen}, {"D.OUT", Converted}, {"D.OUT~", "the old destination"}},
                 "keeps \"D.OUT\" as \"D.OUT~\"; writes \"D.000\", then renames it over "
                 "\"D.OUT\"; keeps \"S.BBS\" as \"S.BBS~\"",
                 {{"D.OUT~", "D.OUT"}, {"S.BBS~", "S.BBS"}}},
        // A run keeps each file once: the second job's screen is the first
        // job's result, and the backup stays the screen as it was.
        KeptCase{"TheSameScreenTwiceInOneRun",
                 {"--backup"},
                 {{"MENU.BBS", Screen}},
                 "2\r\nMENU.BBS\r\nMENU.BBS\r\nNNNNN\r\nMENU.BBS\r\nMENU.BBS\r\nNNNYN\r\n",
                 {{"MENU.BBS", Converted + "\x13\x10\r\n"}, {"MENU.BBS~", Screen}},
                 "writes \"MENU.000\", then renames it over \"MENU.BBS\"",
                 {{"MENU.BBS~", "MENU.BBS"}}},
        KeptCase{"TheSameScreenTwiceNumbered",
                 {"--backup=numbered"},
                 {{"MENU.BBS", Screen}},
                 "2\r\nMENU.BBS\r\nMENU.BBS\r\nNNNNN\r\nMENU.BBS\r\nMENU.BBS\r\nNNNYN\r\n",
                 {{"MENU.BBS", Converted + "\x13\x10\r\n"}, {"MENU.BBS.~1~", Screen}},
                 "keeps \"MENU.BBS\" as \"MENU.BBS.~1~\"; writes \"MENU.000\", then renames it "
                 "over \"MENU.BBS\"",
                 {{"MENU.BBS.~1~", "MENU.BBS"}}},
        // A destination an earlier job created has nothing to keep.
        KeptCase{"ADestinationAnEarlierJobCreated",
                 {"--backup"},
                 {{"S.BBS", Screen}},
                 "2\r\nS.BBS\r\nD.OUT\r\nNNNNN\r\nS.BBS\r\nD.OUT\r\nNNNYN\r\n",
                 {{"S.BBS", Screen}, {"D.OUT", Converted + "\x13\x10\r\n"}},
                 "writes \"D.000\", then renames it over \"D.OUT\"",
                 {{"S.BBS", "S.BBS"}}}),
    [](const auto& tested) { return std::string(tested.param.name); });

// A destination replaced is its old file's twin, as a converted screen is
// the screen's: the old file's mode and, where root runs, its owner and
// group, whatever the source's are.
TEST_F(Backups, ADestinationReplacedHasTheOldFilesRights) {
  const bool root = ::geteuid() == 0;
  folder.Write("S.BBS", Screen);
  folder.Write("D.OUT", "the old destination");
  ::chmod((folder / "S.BBS").c_str(), 0644);
  ::chmod((folder / "D.OUT").c_str(), 0620);
  if (root) {
    ASSERT_EQ(::chown((folder / "D.OUT").c_str(), 4321, 8765), 0);
  }
  folder.Write("jobs.cfg", JobFileText({"S.BBS", "D.OUT", "NNNNN"}));
  const ProgramResult check = RunProgram(folder.Path(), {"--check", "--backup", "jobs.cfg"});
  EXPECT_EQ(check.exitStatus, 0) << check.output;
  EXPECT_EQ(check.output.find("  rights:"), std::string::npos) << check.output;
  ASSERT_EQ(RunProgram(folder.Path(), {"--backup", "jobs.cfg"}).exitStatus, 0);
  struct stat info {};
  ASSERT_EQ(::stat((folder / "D.OUT").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0620U);
  if (root) {
    EXPECT_EQ(info.st_uid, 4321U);
    EXPECT_EQ(info.st_gid, 8765U);
  }
  EXPECT_EQ(folder.Read("D.OUT"), Converted);
  EXPECT_EQ(folder.Read("D.OUT~"), "the old destination");
}

// The tail a copy leaves out after the marker is lost for good only where
// nothing keeps the file: under --backup the whole file stands under its
// backup name, in place and with letter 5, and the check does not warn of
// a loss the run does not make; with --strip-sauce too, whose record the
// backup keeps as well.
TEST_F(Backups, ATailTheBackupKeepsIsNotLostForGood) {
  const std::string sauce = "\x1a" + std::string("SAUCE00") + std::string(121, '\0');
  const std::string file = std::string(300, 'm') + "\x13\x10" + std::string(1000, 'x') + sauce;
  for (const auto& [dest, letters] : {std::pair<std::string, std::string>{"S.BBS", "NNNNN"},
                                      std::pair<std::string, std::string>{"D.OUT", "NNNNY"}}) {
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, std::vector<std::string>{"--backup"},
          std::vector<std::string>{"--backup=numbered"}, std::vector<std::string>{"--strip-sauce"},
          std::vector<std::string>{"--backup", "--strip-sauce"}}) {
      std::string named = dest;
      for (const std::string& option : options) {
        named += " " + option;
      }
      SCOPED_TRACE(named);
      TempFolder scratch;
      scratch.Write("S.BBS", file);
      scratch.Write("jobs.cfg", JobFileText({"S.BBS", dest, letters}));
      std::vector<std::string> arguments = options;
      arguments.insert(arguments.begin(), "--check");
      arguments.emplace_back("jobs.cfg");
      const ProgramResult check = RunProgram(scratch.Path(), arguments);
      arguments.erase(arguments.begin());
      ASSERT_EQ(RunProgram(scratch.Path(), arguments).exitStatus, 0);
      const std::string backup = options.empty() || options.front() == "--strip-sauce"
                                     ? std::string()
                                 : options.front() == "--backup" ? "S.BBS~"
                                                                 : "S.BBS.~1~";
      if (backup.empty()) {
        EXPECT_NE(check.output.find(" are lost for good"), std::string::npos) << check.output;
      } else {
        EXPECT_EQ(check.output.find("lost for good"), std::string::npos) << check.output;
        EXPECT_EQ(scratch.Read(backup), file);
      }
    }
  }
}

// Written over, a destination's other names would read the new screen;
// replaced, they keep the old file, and the check says so.
TEST_F(Backups, ADestinationReplacedLeavesItsOtherNamesTheOldFile) {
  folder.Write("S.BBS", Screen);
  folder.Write("D.OUT", "the old destination");
  std::filesystem::create_hard_link(folder / "D.OUT", folder / "H.OUT");
  folder.Write("jobs.cfg", JobFileText({"S.BBS", "D.OUT", "NNNNN"}));
  const ProgramResult check = RunProgram(folder.Path(), {"--check", "--backup", "jobs.cfg"});
  EXPECT_NE(check.output.find("Warning: job 1's destination \"D.OUT\" has 2 names (hard links): "
                              "under --backup the converted screen takes this one, the others "
                              "keep the old file."),
            std::string::npos)
      << check.output;
  ASSERT_EQ(RunProgram(folder.Path(), {"--backup", "jobs.cfg"}).exitStatus, 0);
  EXPECT_EQ(TreeOf(folder), (Tree{{"S.BBS", Screen},
                                  {"D.OUT", Converted},
                                  {"D.OUT~", "the old destination"},
                                  {"H.OUT", "the old destination"}}));
  EXPECT_EQ(InodeOf(folder / "H.OUT"), InodeOf(folder / "D.OUT~"));
}

// What the run cannot keep as its plan says, it refuses before it writes
// anything, in the check's words: an older backup name that holds anything
// but a regular file, a backup name that is one of the job's own names or
// the job file, or that an earlier job writes.
struct RefusedCase {
  const char* name;
  std::vector<std::string> options;
  Tree before;
  std::string jobFile;
  // The report, and the reason as the check and the standard error give it.
  std::string report;
  std::string reason;
  // What the earlier jobs leave, where they go through; else `before`.
  Tree after = {};
};

class RefusedBackup : public Backups, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedBackup, BeforeAnythingIsWrittenAsTheCheckForesees) {
  const RefusedCase& c = GetParam();
  Plant(folder, c.before);
  folder.Write("jobs.cfg", c.jobFile);
  std::vector<std::string> check = {"--check"};
  check.insert(check.end(), c.options.begin(), c.options.end());
  const ProgramResult checked = RunProgram(folder.Path(), With(check, "jobs.cfg"));
  EXPECT_EQ(checked.exitStatus, 1) << checked.output;
  const std::optional<ForeseenResult> foreseen = ForeseenResultOf(checked.output);
  ASSERT_TRUE(foreseen.has_value()) << checked.output;
  EXPECT_EQ(foreseen->message, c.report) << checked.output;
  EXPECT_NE(checked.output.find(c.reason), std::string::npos) << checked.output;

  const ProgramResult run = RunProgram(folder.Path(), With(c.options, "jobs.cfg"));
  EXPECT_EQ(run.exitStatus, foreseen->exitStatus) << run.output;
  EXPECT_NE(run.output.find("\n" + c.report + "\n"), std::string::npos) << run.output;
  EXPECT_NE(run.errors.find(c.reason), std::string::npos) << run.errors;
  EXPECT_EQ(TreeOf(folder), c.after.empty() ? c.before : c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Names, RefusedBackup,
    ::testing::Values(
        RefusedCase{"OlderBackupIsALink",
                    {"--backup"},
                    {{"MENU.BBS", Screen}, {"VICTIM", "keep me"}, {"MENU.BBS~", "->VICTIM"}},
                    JobFileText({"MENU.BBS", "MENU.BBS", "NNNNN"}),
                    "Runtime error 005 at 0003:0110.",
                    "the backup name MENU.BBS~ is a link, and only an older backup that is a "
                    "regular file is replaced"},
        RefusedCase{"OlderBackupIsALinkLeadingNowhere",
                    {"--backup"},
                    {{"MENU.BBS", Screen}, {"MENU.BBS~", "->NOWHERE"}},
                    JobFileText({"MENU.BBS", "MENU.BBS", "NNNNN"}),
                    "Runtime error 005 at 0003:0110.",
                    "the backup name MENU.BBS~ is a link"},
        RefusedCase{"OlderBackupIsAFolder",
                    {"--backup"},
                    {{"MENU.BBS", Screen}, {"MENU.BBS~", "/"}},
                    JobFileText({"MENU.BBS", "MENU.BBS", "NNNNN"}),
                    "Runtime error 005 at 0003:0110.",
                    "the backup name MENU.BBS~ is a folder, and only an older backup that is a "
                    "regular file is replaced"},
        RefusedCase{"OlderBackupIsAFifo",
                    {"--backup"},
                    {{"S.BBS", Screen}, {"S.BBS~", "|"}},
                    JobFileText({"S.BBS", "D.OUT", "NNNNY"}),
                    "Runtime error 005 at 0003:0110.",
                    "the backup name S.BBS~ is not a regular file"},
        RefusedCase{"OlderBackupOfADestinationIsALink",
                    {"--backup"},
                    {{"S.BBS", Screen}, {"D.OUT", "old"}, {"D.OUT~", "->S.BBS"}},
                    JobFileText({"S.BBS", "D.OUT", "NNNNN"}),
                    "Runtime error 005 at 0003:0110.",
                    "the backup name D.OUT~ is a link"},
        RefusedCase{"BackupNameIsTheDestination",
                    {"--backup"},
                    {{"S.BBS", Screen}},
                    JobFileText({"S.BBS", "S.BBS~", "NNNNY"}),
                    "Runtime error 005 at 0003:0110.",
                    "the backup name S.BBS~ is the job's destination"},
        RefusedCase{"DestinationsBackupNameIsTheSource",
                    {"--backup"},
                    {{"D.OUT~", Screen}, {"D.OUT", "old"}},
                    JobFileText({"D.OUT~", "D.OUT", "NNNNN"}),
                    "Runtime error 005 at 0003:0110.",
                    "the backup name D.OUT~ is the job's source"},
        // MENU. is written through MENU.000 first.
        RefusedCase{"BackupNameIsTheTemporaryName",
                    {"--suffix=000"},
                    {{"MENU.", Screen}},
                    JobFileText({"MENU.", "MENU.", "NNNNN"}),
                    "Runtime error 005 at 0003:0110.",
                    "the backup name MENU.000 is the job's temporary file MENU.000"},
        RefusedCase{"BackupNameIsTheJobFile",
                    {"--suffix=.cfg"},
                    {{"jobs", Screen}},
                    JobFileText({"jobs", "jobs", "NNNNN"}),
                    "Runtime error 005 at 0003:00D0.",
                    "the job would put a backup over the job file"},
        RefusedCase{"BackupNameAnEarlierJobWrites",
                    {"--backup"},
                    {{"MENU.BBS", Screen}, {"NEWS.BBS", "news\x13\x10"}},
                    "2\r\nNEWS.BBS\r\nMENU.BBS~\r\nNNNNN\r\nMENU.BBS\r\nMENU.BBS\r\nNNNNN\r\n",
                    "Runtime error 005 at 0003:0110.",
                    "the backup name MENU.BBS~ is written by job 1",
                    {{"MENU.BBS", Screen}, {"NEWS.BBS", "news\x13\x10"}, {"MENU.BBS~", "news"}}},
        // A backup under another job's name would take the place of the
        // screen that job converts, or be taken for it: before the run
        // writes anything, whichever job comes first.
        RefusedCase{"BackupNameIsALaterJobsScreen",
                    {"--suffix=.BBS"},
                    {{"MENU", Screen}, {"MENU.BBS", "the other screen\x13\x10"}},
                    "2\r\nMENU\r\nMENU\r\nNNNNN\r\nMENU.BBS\r\nMENU.BBS\r\nNNNNN\r\n",
                    "Runtime error 005 at 0003:0110.",
                    "cannot convert \"MENU\" in place: the backup name MENU.BBS is the source of "
                    "job 2"},
        RefusedCase{"BackupNameIsAnEarlierJobsSource",
                    {"--suffix=.BBS"},
                    {{"MENU", Screen}, {"MENU.BBS", "the other screen\x13\x10"}},
                    "2\r\nMENU.BBS\r\nOUT\r\nNNNNN\r\nMENU\r\nMENU\r\nNNNNN\r\n",
                    "Runtime error 005 at 0003:0110.",
                    "the backup name MENU.BBS is the source of job 1",
                    {{"MENU", Screen},
                     {"MENU.BBS", "the other screen\x13\x10"},
                     {"OUT", "the other screen"}}},
        RefusedCase{"BackupNameIsALaterJobsDestination",
                    {"--backup"},
                    {{"MENU.BBS", Screen}, {"NEWS.BBS", "news\x13\x10"}},
                    "2\r\nMENU.BBS\r\nMENU.BBS\r\nNNNNN\r\nNEWS.BBS\r\nMENU.BBS~\r\nNNNNN\r\n",
                    "Runtime error 005 at 0003:0110.",
                    "the backup name MENU.BBS~ is the destination of job 2"},
        // Whether the later job's screen stands yet or not.
        RefusedCase{"BackupNameIsALaterJobsScreenThatDoesNotStandYet",
                    {"--backup"},
                    {{"MENU.BBS", Screen}},
                    "2\r\nMENU.BBS\r\nMENU.BBS\r\nNNNNN\r\nMENU.BBS~\r\nMENU.BBS~\r\nYNNYN\r\n",
                    "Runtime error 005 at 0003:0110.",
                    "the backup name MENU.BBS~ is the source of job 2"},
        RefusedCase{"BackupNameIsTheTemporaryNameOfAScreenAnEarlierJobMakes",
                    {"--suffix=.000"},
                    {{"MENU", Screen}, {"NEWS.BBS", "news\x13\x10"}},
                    "3\r\nMENU\r\nMENU\r\nNNNNN\r\nNEWS.BBS\r\nMENU.BBS\r\nNNNNN\r\n"
                    "MENU.BBS\r\nMENU.BBS\r\nNNNYN\r\n",
                    "Runtime error 005 at 0003:0110.",
                    "the backup name MENU.000 is the temporary file of job 3"},
        RefusedCase{"BackupNameIsALaterJobsTemporaryName",
                    {"--suffix=.000"},
                    {{"MENU", Screen}, {"MENU.BBS", "the other screen\x13\x10"}},
                    "2\r\nMENU\r\nMENU\r\nNNNNN\r\nMENU.BBS\r\nMENU.BBS\r\nNNNNN\r\n",
                    "Runtime error 005 at 0003:0110.",
                    "the backup name MENU.000 is the temporary file of job 2"},
        // The link is made beside the backup name first, under a longer one,
        // whether an older backup stands there or not.
        RefusedCase{"BackupNameWithoutRoomForTheRunsOwnName",
                    {"--suffix=" + std::string(240, 'x')},
                    {{"MENU.BBS", Screen}},
                    JobFileText({"MENU.BBS", "MENU.BBS", "NNNNN"}),
                    "Runtime error 005 at 0003:0110.",
                    "the backup name MENU.BBS" + std::string(240, 'x') +
                        " is too long for the name the backup is first made under beside it"},
        RefusedCase{"ABackupThatIsAlreadyAnotherNameOfTheScreen",
                    {"--backup"},
                    {{"MENU.BBS", Screen}, {"MENU.BBS~", "=MENU.BBS"}},
                    JobFileText({"MENU.BBS", "MENU.BBS", "NNNNN"}),
                    "Runtime error 005 at 0003:0110.",
                    "the backup name MENU.BBS~ is already another name of MENU.BBS",
                    {{"MENU.BBS", Screen}, {"MENU.BBS~", Screen}}}),
    [](const auto& tested) { return std::string(tested.param.name); });

// Root passes every right the kernel checks: these rows are played by
// another user (nobody), with files of root's, and as a member of the
// screen's group.
constexpr gid_t ScreensGroup = 4242;

struct OtherUserCase {
  const char* name;
  std::vector<std::string> options;
  mode_t folderMode;
  // The screen MENU.BBS, root's unless nobody's.
  mode_t screenMode;
  bool screenIsNobodys;
  // An older backup MENU.BBS~ of root's, if any.
  bool olderBackup;
  // Nothing: the job goes through, and the backup is the screen's file.
  std::optional<std::string> reason;
  // The screen's group is one the runner is a member of, and its group
  // bits give that group what the mode gives others.
  bool inTheScreensGroup;
};

class AsAnotherUser : public Backups, public ::testing::WithParamInterface<OtherUserCase> {
protected:
  void SetUp() override {
    if (const std::string why = WhyNobodyCannotRunTheProgram(); !why.empty()) {
      GTEST_SKIP() << why;
    }
  }
};

TEST_P(AsAnotherUser, IsRefusedWhereTheKernelWouldRefuseTheBackup) {
  const OtherUserCase& c = GetParam();
  if (c.reason && c.reason->find("protected") != std::string::npos &&
      TempFolder::ReadFile("/proc/sys/fs/protected_hardlinks") != "1\n") {
    GTEST_SKIP() << "the kernel's protected hard links are off here";
  }
  folder.Write("MENU.BBS", Screen);
  ::chmod((folder / "MENU.BBS").c_str(), c.screenMode);
  if (c.screenIsNobodys) {
    ASSERT_EQ(::chown((folder / "MENU.BBS").c_str(), 65534, 65534), 0);
  }
  std::vector<std::string> nobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  if (c.inTheScreensGroup) {
    // Others get nothing: what the runner may do, it may as a member.
    ASSERT_EQ(::chown((folder / "MENU.BBS").c_str(), 0, ScreensGroup), 0);
    ::chmod((folder / "MENU.BBS").c_str(), c.screenMode & 0770);
    nobody.back() = "--groups=" + std::to_string(ScreensGroup);
  }
  if (c.olderBackup) {
    folder.Write("MENU.BBS~", "root's older backup");
  }
  folder.Write("jobs.cfg", JobFileText({"MENU.BBS", "MENU.BBS", "NNNNN"}));
  ::chmod(folder.Path().c_str(), c.folderMode);
  const ino_t screen = InodeOf(folder / "MENU.BBS");
  const Tree before = TreeOf(folder);
  const std::string& program = ProgramForOthers::Get().Path();
  std::vector<std::string> check = {"--check"};
  check.insert(check.end(), c.options.begin(), c.options.end());
  const ProgramResult checked = RunProgram(folder.Path(), With(check, "jobs.cfg"), nobody, program);
  const ProgramResult run = RunProgram(folder.Path(), With(c.options, "jobs.cfg"), nobody, program);
  if (!c.reason) {
    EXPECT_EQ(checked.exitStatus, 0) << checked.output;
    EXPECT_EQ(run.exitStatus, 0) << run.output << run.errors;
    EXPECT_EQ(folder.Read("MENU.BBS"), Converted);
    EXPECT_EQ(InodeOf(folder / "MENU.BBS~"), screen);
    return;
  }
  EXPECT_EQ(checked.exitStatus, 1) << checked.output;
  EXPECT_NE(checked.output.find(*c.reason), std::string::npos) << checked.output;
  EXPECT_NE(checked.output.find("saying \"Runtime error 005 at 0003:0110.\""), std::string::npos)
      << checked.output;
  EXPECT_EQ(run.exitStatus, 5) << run.output;
  EXPECT_NE(run.errors.find(*c.reason), std::string::npos) << run.errors;
  EXPECT_EQ(TreeOf(folder), before);
  // The same job without --backup goes through: what refused it is the
  // backup.
  EXPECT_EQ(RunProgram(folder.Path(), {"jobs.cfg"}, nobody, program).exitStatus, 0);
  EXPECT_EQ(folder.Read("MENU.BBS"), Converted);
}

INSTANTIATE_TEST_SUITE_P(
    Rights, AsAnotherUser,
    ::testing::Values(
        OtherUserCase{
            .name = "AScreenTheRunnerMayOnlyRead",
            .options = {"--backup"},
            .folderMode = 0777,
            .screenMode = 0644,
            .screenIsNobodys = false,
            .olderBackup = false,
            .reason = "the kernel's protected hard links (fs.protected_hardlinks) let only the "
                      "owner of MENU.BBS, root, or a user who may read and write it give it "
                      "another name",
            .inTheScreensGroup = false},
        OtherUserCase{.name = "AScreenTheRunnerMayReadAndWrite",
                      .options = {"--backup"},
                      .folderMode = 0777,
                      .screenMode = 0666,
                      .screenIsNobodys = false,
                      .olderBackup = false,
                      .reason = std::nullopt,
                      .inTheScreensGroup = false},
        OtherUserCase{
            .name = "AnotherOwnersOlderBackupInAStickyFolder",
            .options = {"--backup"},
            .folderMode = 01777,
            .screenMode = 0644,
            .screenIsNobodys = true,
            .olderBackup = true,
            .reason = "the folder does not let the run replace the older backup MENU.BBS~",
            .inTheScreensGroup = false},
        OtherUserCase{.name = "AnOlderBackupInAFolderThatIsNotSticky",
                      .options = {"--backup"},
                      .folderMode = 0777,
                      .screenMode = 0644,
                      .screenIsNobodys = true,
                      .olderBackup = true,
                      .reason = std::nullopt,
                      .inTheScreensGroup = false},
        OtherUserCase{
            .name = "NumberedInAFolderTheRunnerMayNotRead",
            .options = {"--backup=numbered"},
            .folderMode = 0333,
            .screenMode = 0666,
            .screenIsNobodys = false,
            .olderBackup = false,
            .reason = "the names in the folder of MENU.BBS cannot be read, so its next numbered "
                      "backup name is not known",
            .inTheScreensGroup = false},
        OtherUserCase{.name = "SimpleInAFolderTheRunnerMayNotRead",
                      .options = {"--backup"},
                      .folderMode = 0333,
                      .screenMode = 0666,
                      .screenIsNobodys = false,
                      .olderBackup = false,
                      .reason = std::nullopt,
                      .inTheScreensGroup = false},
        OtherUserCase{
            .name = "AScreenItsGroupMayOnlyRead",
            .options = {"--backup"},
            .folderMode = 0777,
            .screenMode = 0644,
            .screenIsNobodys = false,
            .olderBackup = false,
            .reason = "the kernel's protected hard links (fs.protected_hardlinks) let only the "
                      "owner of MENU.BBS, root, or a user who may read and write it give it "
                      "another name",
            .inTheScreensGroup = true},
        OtherUserCase{.name = "AScreenItsGroupMayReadAndWrite",
                      .options = {"--backup"},
                      .folderMode = 0777,
                      .screenMode = 0666,
                      .screenIsNobodys = false,
                      .olderBackup = false,
                      .reason = std::nullopt,
                      .inTheScreensGroup = true}),
    [](const auto& tested) { return std::string(tested.param.name); });

// A file may have as many names as its file system allows (_PC_LINK_MAX),
// and a backup by hard link is one more: a screen that has them all is
// refused before anything is written, as the check foresees, and one with
// a name fewer is kept.
TEST_F(Backups, OfAScreenWithAsManyNamesAsItsFileSystemAllowsIsRefusedAsTheCheckForesees) {
  const long most = ::pathconf(folder.Path().c_str(), _PC_LINK_MAX);
  if (most <= 1 || most > 70000) {
    GTEST_SKIP() << "the folder's file system allows " << most << " names";
  }
  folder.Write("MENU.BBS", Screen);
  std::filesystem::create_directory(folder / "names");
  for (long name = 1; name < most; ++name) {
    const std::filesystem::path other = folder / "names" / std::to_string(name);
    if (::link((folder / "MENU.BBS").c_str(), other.c_str()) != 0) {
      GTEST_SKIP() << "the file system allows fewer names than it says: " << name;
    }
  }
  folder.Write("jobs.cfg", JobFileText({"MENU.BBS", "MENU.BBS", "NNNNN"}));
  const ProgramResult check = RunProgram(folder.Path(), {"--check", "--backup", "jobs.cfg"});
  EXPECT_EQ(check.exitStatus, 1) << check.output;
  EXPECT_NE(check.output.find("MENU.BBS has " + std::to_string(most) +
                              " names, the most its file system allows"),
            std::string::npos)
      << check.output;
  EXPECT_NE(check.output.find("saying \"Runtime error 005 at 0003:0110.\""), std::string::npos);
  const ProgramResult run = RunProgram(folder.Path(), {"--backup", "jobs.cfg"});
  EXPECT_EQ(run.exitStatus, 5) << run.output;
  EXPECT_EQ(folder.Read("MENU.BBS"), Screen);
  EXPECT_FALSE(folder.Has("MENU.BBS~"));
  EXPECT_FALSE(folder.Has("MENU.000"));

  std::filesystem::remove(folder / "names" / "1");
  EXPECT_EQ(RunProgram(folder.Path(), {"--check", "--backup", "jobs.cfg"}).exitStatus, 0);
  EXPECT_EQ(RunProgram(folder.Path(), {"--backup", "jobs.cfg"}).exitStatus, 0);
  EXPECT_EQ(folder.Read("MENU.BBS"), Converted);
  EXPECT_EQ(folder.Read("MENU.BBS~"), Screen);
}

// Where the kernel refuses a backup step after all (a file system without
// hard links, too many links, a failing disk), the job stops before the
// screen is replaced or the source goes, and nothing half made stays.
struct StepCase {
  const char* name;
  Tree before;
  std::string jobFile;
  const char* injection;
  std::string report;
  // What stands afterwards; `before` when nothing changed.
  Tree after = {};
};

class FailedBackupStep : public Backups, public ::testing::WithParamInterface<StepCase> {
protected:
  void SetUp() override {
    if (!HaveStrace()) {
      GTEST_SKIP() << "strace is not installed; .ci/run installs it";
    }
  }
};

TEST_P(FailedBackupStep, StopsTheJobBeforeTheFileGoesAndLeavesNothingHalfMade) {
  const StepCase& c = GetParam();
  Plant(folder, c.before);
  folder.Write("jobs.cfg", c.jobFile);
  const ProgramResult run =
      RunProgram(folder.Path(), {"--backup", "jobs.cfg"}, UnderStrace({c.injection}));
  if (c.report.empty()) {
    EXPECT_EQ(run.exitStatus, 0) << run.output;
  } else {
    EXPECT_NE(run.output.find("Processing S.BBS\n" + c.report + "\n"), std::string::npos)
        << run.output;
  }
  EXPECT_EQ(TreeOf(folder), c.after.empty() ? c.before : c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FailedBackupStep,
    ::testing::Values(StepCase{"NoHardLinks",
                               {{"S.BBS", Screen}},
                               JobFileText({"S.BBS", "S.BBS", "NNNNN"}),
                               "inject=linkat:error=EPERM",
                               "Runtime error 005 at 0003:0110."},
                      StepCase{"TooManyLinks",
                               {{"S.BBS", Screen}},
                               JobFileText({"S.BBS", "S.BBS", "NNNNN"}),
                               "inject=linkat:error=EMLINK",
                               "Runtime error 005 at 0003:0110."},
                      StepCase{"FullFolder",
                               {{"S.BBS", Screen}},
                               JobFileText({"S.BBS", "S.BBS", "NNNNN"}),
                               "inject=linkat:error=ENOSPC",
                               "Runtime error 101 at 0003:0110."},
                      // The new backup goes again; the older one stays.
                      StepCase{"RenameOverTheScreen",
                               {{"S.BBS", Screen}, {"S.BBS~", "older"}},
                               JobFileText({"S.BBS", "S.BBS", "NNNNN"}),
                               "inject=renameat2:error=EIO:when=1",
                               "Runtime error 005 at 0003:0050."},
                      // The folder flushed between the link and the rename.
                      StepCase{"FolderFlushAfterTheLink",
                               {{"S.BBS", Screen}},
                               JobFileText({"S.BBS", "S.BBS", "NNNNN"}),
                               "inject=fsync:error=EIO:when=2",
                               "Runtime error 101 at 0003:00B0."},
                      StepCase{"FolderFlushAfterTheLinkBesideAnOlderBackup",
                               {{"S.BBS", Screen}, {"S.BBS~", "older"}},
                               JobFileText({"S.BBS", "S.BBS", "NNNNN"}),
                               "inject=fsync:error=EIO:when=2",
                               "Runtime error 101 at 0003:00B0."},
                      StepCase{"FolderFlushAfterTheLinkOfTheDestination",
                               {{"S.BBS", Screen}, {"D.OUT", "old"}},
                               JobFileText({"S.BBS", "D.OUT", "NNNNN"}),
                               "inject=fsync:error=EIO:when=2",
                               "Runtime error 101 at 0003:00B0."},
                      StepCase{"LinkOfTheDestination",
                               {{"S.BBS", Screen}, {"D.OUT", "old"}},
                               JobFileText({"S.BBS", "D.OUT", "NNNNY"}),
                               "inject=linkat:error=EPERM",
                               "Runtime error 005 at 0003:0110."},
                      // A complete destination stays when the source cannot go.
                      StepCase{"RenameOfTheSource",
                               {{"S.BBS", Screen}},
                               JobFileText({"S.BBS", "D.OUT", "NNNNY"}),
                               "inject=renameat2:error=EACCES",
                               "Runtime error 005 at 0003:0110.",
                               {{"S.BBS", Screen}, {"D.OUT", Converted}}},
                      // A file system that cannot rename without replacing: the source
                      // is linked, which never replaces, then deleted.
                      StepCase{"RenameThatCannotRefuseToReplace",
                               {{"S.BBS", Screen}},
                               JobFileText({"S.BBS", "D.OUT", "NNNNY"}),
                               "inject=renameat2:error=EINVAL",
                               "",
                               {{"S.BBS~", Screen}, {"D.OUT", Converted}}}),
    [](const auto& tested) { return std::string(tested.param.name); });

// A backup made by name is of whatever the name holds as the link is made:
// a screen saved as editors save it (a new file renamed over it) between
// the run's last look and its link, or its rename with letter 5, is not
// taken for the screen read. It keeps its name, nothing is kept of it, and
// the job stops.
struct SavedCase {
  const char* name;
  const char* dest;
  const char* letters;
  const char* call;
  Tree after;
};

class SavedAsTheBackupIsMade : public Backups, public ::testing::WithParamInterface<SavedCase> {
protected:
  void SetUp() override {
    if (!HaveStrace()) {
      GTEST_SKIP() << "strace is not installed; .ci/run installs it";
    }
  }
};

TEST_P(SavedAsTheBackupIsMade, IsNotTakenForTheScreenRead) {
  const SavedCase& c = GetParam();
  folder.Write("S.BBS", Screen);
  folder.Write("jobs.cfg", JobFileText({"S.BBS", c.dest, c.letters}));
  const std::string trace = (folder / ".trace").string();
  RunningProgram run(folder.Path(), {"--backup", "jobs.cfg"},
                     UnderStrace({std::string("trace=") + c.call,
                                  std::string("inject=") + c.call + ":delay_enter=1000000:when=1"},
                                 trace));
  // In place the link is made under the run's own name beside S.BBS~.
  ASSERT_TRUE(WaitUntil([&] { return InsideCall(folder.Read(".trace"), c.call, "\"S.BBS~"); }));
  folder.Write("EDITED", "the screen saved again");
  std::filesystem::rename(folder / "EDITED", folder / "S.BBS");
  ASSERT_TRUE(InsideCall(folder.Read(".trace"), c.call, "\"S.BBS~"))
      << "the call was over before the save";
  const ProgramResult result = run.Wait();
  std::filesystem::remove(trace);
  EXPECT_EQ(result.exitStatus, 5) << result.output;
  EXPECT_NE(result.output.find("Runtime error 005 at 0003:0090."), std::string::npos)
      << result.output;
  EXPECT_EQ(TreeOf(folder), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, SavedAsTheBackupIsMade,
    ::testing::Values(
        SavedCase{"InPlace", "S.BBS", "NNNNN", "linkat", {{"S.BBS", "the screen saved again"}}},
        SavedCase{"MovedWithLetterFive",
                  "D.OUT",
                  "NNNNY",
                  "renameat2",
                  {{"S.BBS", "the screen saved again"}, {"D.OUT", Converted}}}),
    [](const auto& tested) { return std::string(tested.param.name); });

// Root in a user namespace that maps only itself (`unshare -U -r`, as in a
// rootless container) passes a sticky folder's owner check only for a file
// whose owner and group the namespace knows: an older backup of an unmapped
// user there cannot be replaced, and the check says so as the run does.
struct NamespaceBackupCase {
  const char* name;
  uid_t olderBackupsOwner;
  // Why the job is refused; nothing when it goes through.
  std::optional<std::string> reason;
};

class BackupsAsRootOfAUserNamespace : public Backups,
                                      public ::testing::WithParamInterface<NamespaceBackupCase> {};

TEST_P(BackupsAsRootOfAUserNamespace, ReplacesAnOlderBackupInAStickyFolderOnlyWhereTheKernelWould) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "files of another user need root";
  }
  if (std::system("unshare -U -r true 2>/dev/null") != 0) {
    GTEST_SKIP() << "a user namespace of its own needs unshare -U, which this machine does not "
                    "allow";
  }
  const NamespaceBackupCase& c = GetParam();
  folder.Write("MENU.BBS", Screen);
  folder.Write("MENU.BBS~", "an older backup");
  folder.Write("jobs.cfg", JobFileText({"MENU.BBS", "MENU.BBS", "NNNNN"}));
  ::chmod((folder / "MENU.BBS").c_str(), 0644);
  ::chmod((folder / "MENU.BBS~").c_str(), 0644);
  ::chmod((folder / "jobs.cfg").c_str(), 0644);
  ASSERT_EQ(::chown((folder / "MENU.BBS~").c_str(), c.olderBackupsOwner, c.olderBackupsOwner), 0);
  // A folder of another user, so that the runner is not its owner either.
  ASSERT_EQ(::chown(folder.Path().c_str(), 1000, 1000), 0);
  ASSERT_EQ(::chmod(folder.Path().c_str(), 01777), 0);
  const std::vector<std::string> inTheNamespace = {"unshare", "-U", "-r"};
  const Tree before = TreeOf(folder);
  const ProgramResult check =
      RunProgram(folder.Path(), {"--check", "--backup", "jobs.cfg"}, inTheNamespace);
  const ProgramResult run = RunProgram(folder.Path(), {"--backup", "jobs.cfg"}, inTheNamespace);
  if (!c.reason) {
    EXPECT_EQ(check.exitStatus, 0) << check.output;
    ASSERT_EQ(run.exitStatus, 0) << run.output << run.errors;
    EXPECT_EQ(folder.Read("MENU.BBS"), Converted);
    EXPECT_EQ(folder.Read("MENU.BBS~"), Screen);
    return;
  }
  EXPECT_EQ(check.exitStatus, 1) << check.output;
  EXPECT_NE(check.output.find(*c.reason), std::string::npos) << check.output;
  EXPECT_NE(check.output.find("saying \"Runtime error 005 at 0003:0110.\""), std::string::npos)
      << check.output;
  EXPECT_EQ(run.exitStatus, 5) << run.output << run.errors;
  EXPECT_NE(run.errors.find(*c.reason), std::string::npos) << run.errors;
  EXPECT_EQ(TreeOf(folder), before);
}

INSTANTIATE_TEST_SUITE_P(
    Rights, BackupsAsRootOfAUserNamespace,
    ::testing::Values(NamespaceBackupCase{"OlderBackupOfAnUnmappedUser", 1000,
                                          "the folder does not let the run replace the older "
                                          "backup MENU.BBS~"},
                      NamespaceBackupCase{"OlderBackupOfItsOwn", 0, std::nullopt}),
    [](const auto& tested) { return std::string(tested.param.name); });

// Between the backup's link and the rename over the screen, what the job
// met changes: the screen's owner appends to it, or something takes the
// backup name. The job stops where its look finds it, and leaves nothing of
// its own: the backup name holds what it held before, and no later run is
// refused for it.
struct ChangedCase {
  const char* name;
  Tree before;
  std::string jobFile;
  // The first call of this name after the link is held while it changes.
  const char* call;
  // What changes meanwhile: a name and the bytes appended to it or, with
  // `replaced`, a new file put under it.
  const char* changed;
  const char* bytes;
  bool replaced;
  std::string report;
  Tree after;
};

class ChangedAfterTheLink : public Backups, public ::testing::WithParamInterface<ChangedCase> {
protected:
  void SetUp() override {
    if (!HaveStrace()) {
      GTEST_SKIP() << "strace is not installed; .ci/run installs it";
    }
  }

  // Whether the trace shows that call entered after the link and not yet
  // returned.
  static bool InsideTheCallAfterTheLink(const std::string& trace, const std::string& call) {
    const std::size_t link = trace.find("linkat(");
    if (link == std::string::npos || trace.find("qn_conv-", link) == std::string::npos) {
      return false;
    }
    const std::size_t entered = trace.find("\n" + call + "(", link);
    if (entered == std::string::npos) {
      return false;
    }
    const std::size_t end = trace.find('\n', entered + 1);
    const std::string line = trace.substr(entered + 1, end - entered - 1);
    return line.find(") = ") == std::string::npos;
  }
};

TEST_P(ChangedAfterTheLink, StopsTheJobAndLeavesTheBackupNameAsItWas) {
  const ChangedCase& c = GetParam();
  Plant(folder, c.before);
  folder.Write("jobs.cfg", c.jobFile);
  const std::string trace = (folder / ".trace").string();
  RunProgram(folder.Path(), {"--backup", "jobs.cfg"},
             UnderStrace({std::string("trace=linkat,") + c.call}, trace));
  const int held = CallNumberAfter(folder.Read(".trace"), c.call, 1, "linkat", "qn_conv-");
  ASSERT_GT(held, 0) << folder.Read(".trace");
  for (const auto& [name, what] : TreeOf(folder)) {
    std::filesystem::remove_all(folder / name);
  }
  Plant(folder, c.before);

  RunningProgram run(folder.Path(), {"--backup", "jobs.cfg"},
                     UnderStrace({std::string("trace=linkat,") + c.call,
                                  std::string("inject=") + c.call +
                                      ":delay_enter=1000000:when=" + std::to_string(held)},
                                 trace));
  ASSERT_TRUE(WaitUntil([&] { return InsideTheCallAfterTheLink(folder.Read(".trace"), c.call); }));
  if (c.replaced) {
    folder.Write("NEW", c.bytes);
    std::filesystem::rename(folder / "NEW", folder / c.changed);
  } else {
    std::ofstream(folder / c.changed, std::ios::app | std::ios::binary) << c.bytes;
  }
  ASSERT_TRUE(InsideTheCallAfterTheLink(folder.Read(".trace"), c.call))
      << "the call was over before the change";
  const ProgramResult result = run.Wait();
  std::filesystem::remove(trace);
  EXPECT_EQ(result.exitStatus, 5) << result.output;
  EXPECT_NE(result.output.find("\n" + c.report + "\n"), std::string::npos) << result.output;
  EXPECT_EQ(TreeOf(folder), c.after);
  const ProgramResult again = RunProgram(folder.Path(), {"--backup", "jobs.cfg"});
  EXPECT_EQ(again.exitStatus, 0) << again.output << again.errors;
}

INSTANTIATE_TEST_SUITE_P(Jobs, ChangedAfterTheLink,
                         ::testing::Values(
                             // The link's own look finds the screen grown.
                             ChangedCase{"ScreenAppendedToAsTheLinkIsConfirmed",
                                         {{"S.BBS", Screen}, {"S.BBS~", "older"}},
                                         JobFileText({"S.BBS", "S.BBS", "NNNNN"}),
                                         "newfstatat",
                                         "S.BBS",
                                         "more",
                                         false,
                                         "Runtime error 005 at 0003:0090.",
                                         {{"S.BBS", Screen + "more"}, {"S.BBS~", "older"}}},
                             // The last look before the rename does.
                             ChangedCase{"ScreenAppendedToAsTheFolderIsFlushed",
                                         {{"S.BBS", Screen}},
                                         JobFileText({"S.BBS", "S.BBS", "NNNNN"}),
                                         "fsync",
                                         "S.BBS",
                                         "more",
                                         false,
                                         "Runtime error 005 at 0003:0090.",
                                         {{"S.BBS", Screen + "more"}}},
                             ChangedCase{
                                 "OldDestinationAppendedToAsTheFolderIsFlushed",
                                 {{"S.BBS", Screen}, {"D.OUT", "old"}, {"D.OUT~", "older"}},
                                 JobFileText({"S.BBS", "D.OUT", "NNNNN"}),
                                 "fsync",
                                 "D.OUT",
                                 "more",
                                 false,
                                 "Runtime error 005 at 0003:0090.",
                                 {{"S.BBS", Screen}, {"D.OUT", "oldmore"}, {"D.OUT~", "older"}}},
                             // What took the backup name is nobody's to replace.
                             ChangedCase{"OlderBackupReplacedAsTheFolderIsFlushed",
                                         {{"S.BBS", Screen}, {"S.BBS~", "older"}},
                                         JobFileText({"S.BBS", "S.BBS", "NNNNN"}),
                                         "fsync",
                                         "S.BBS~",
                                         "somebody's",
                                         true,
                                         "Runtime error 005 at 0003:0110.",
                                         {{"S.BBS", Screen}, {"S.BBS~", "somebody's"}}},
                             ChangedCase{"FreeBackupNameTakenAsTheFolderIsFlushed",
                                         {{"S.BBS", Screen}},
                                         JobFileText({"S.BBS", "S.BBS", "NNNNN"}),
                                         "fsync",
                                         "S.BBS~",
                                         "somebody's",
                                         true,
                                         "Runtime error 005 at 0003:0110.",
                                         {{"S.BBS", Screen}, {"S.BBS~", "somebody's"}}}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// The backup's rename comes right after the screen's, with the signals held
// across both; where it fails all the same, the screen is converted and its
// original stands under the run's own name, which the report names with
// what to do, and which is not removed: it is the original's only name.
struct LateFailureCase {
  const char* name;
  Tree before;
  std::string jobFile;
  // The file replaced, and the backup's rename to fail.
  const char* replaced;
  const char* injection;
  // What the file replaced held, and what stands under the backup name.
  std::string original;
  Tree after;
};

class BackupNameNotTaken : public Backups, public ::testing::WithParamInterface<LateFailureCase> {
protected:
  void SetUp() override {
    if (!HaveStrace()) {
      GTEST_SKIP() << "strace is not installed; .ci/run installs it";
    }
  }
};

TEST_P(BackupNameNotTaken, LeavesTheOriginalUnderTheRunsOwnNameAndSaysSo) {
  const LateFailureCase& c = GetParam();
  Plant(folder, c.before);
  folder.Write("jobs.cfg", c.jobFile);
  const ino_t original = InodeOf(folder / c.replaced);
  const ProgramResult run =
      RunProgram(folder.Path(), {"--backup", "jobs.cfg"}, UnderStrace({c.injection}));
  EXPECT_EQ(run.exitStatus, 5) << run.output;
  EXPECT_NE(run.output.find("\nRuntime error 005 at 0003:0110.\n"), std::string::npos)
      << run.output;
  EXPECT_TRUE(run.output.ends_with("qn_conv: jobs.cfg: 1 of 1 job converted; stopped after job "
                                   "1 (exit status 5)\n"))
      << run.output;
  Tree left = TreeOf(folder);
  std::string own;
  for (const auto& [name, what] : left) {
    if (name.starts_with(std::string(c.replaced) + "~.qn_conv-")) {
      own = name;
    }
  }
  ASSERT_FALSE(own.empty()) << "the original of " << c.replaced << " is nowhere";
  EXPECT_EQ(own.size(), std::string(c.replaced).size() + 1 + 19) << own;
  EXPECT_EQ(InodeOf(folder / own), original);
  EXPECT_EQ(left[own], c.original);
  left.erase(own);
  EXPECT_EQ(left, c.after);
  const std::string q = "\"";
  EXPECT_NE(run.errors.find("qn_conv: job 1: cannot keep " + q + c.replaced + q + " as " + q +
                            c.replaced + "~" + q +
                            ": Input/output error; the converted file took its name, and the "
                            "file it was stands as " +
                            own + ": rename that to " + c.replaced +
                            "~, or remove it once it is not wanted (Runtime error 005 at "
                            "0003:0110)\n"),
            std::string::npos)
      << run.errors;
}

INSTANTIATE_TEST_SUITE_P(Jobs, BackupNameNotTaken,
                         ::testing::Values(
                             // The screen's name is exchanged (the first renameat2); then a
                             // free backup name is taken without replacing (the second), an
                             // older backup replaced (renameat).
                             LateFailureCase{"InPlace",
                                             {{"S.BBS", Screen}},
                                             JobFileText({"S.BBS", "S.BBS", "NNNNN"}),
                                             "S.BBS",
                                             "inject=renameat2:error=EIO:when=2",
                                             Screen,
                                             {{"S.BBS", Converted}}},
                             LateFailureCase{"InPlaceOverAnOlderBackup",
                                             {{"S.BBS", Screen}, {"S.BBS~", "older"}},
                                             JobFileText({"S.BBS", "S.BBS", "NNNNN"}),
                                             "S.BBS",
                                             "inject=renameat:error=EIO:when=1",
                                             Screen,
                                             {{"S.BBS", Converted}, {"S.BBS~", "older"}}},
                             LateFailureCase{"ADestinationReplaced",
                                             {{"S.BBS", Screen}, {"D.OUT", "old"}},
                                             JobFileText({"S.BBS", "D.OUT", "NNNNN"}),
                                             "D.OUT",
                                             "inject=renameat2:error=EIO:when=2",
                                             "old",
                                             {{"S.BBS", Screen}, {"D.OUT", Converted}}}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// What a run killed outright leaves beside a backup name (the name its
// backup is first linked under) is found by the plan before anything is
// written, whichever run or PID namespace made it, and named by what it is
// with its size and time: the check and the run refuse the job in the same
// words, and the job goes through once the leftover is dealt with as they
// say.
struct LeftoverCase {
  const char* name;
  std::vector<std::string> options;
  Tree before;
  std::string jobFile;
  // A run of the job is killed by this injection, under a PID namespace of
  // its own when `namespaced`, as every run of the case then is; without
  // one, `planted` is put there by hand.
  const char* injection;
  bool namespaced;
  Tree planted;
  // What the killed run leaves that the run reports first (0003:0070), and
  // which is removed as the manual says.
  std::vector<std::string> alsoLeft;
  // The leftover's name up to its number, and the words after it.
  std::string leftoverPrefix;
  std::string refusal;
  std::string words;
  // Where the advice puts it; nothing: it is removed.
  const char* renameTo;
};

class StoppedRunsLeftover : public Backups, public ::testing::WithParamInterface<LeftoverCase> {
protected:
  void SetUp() override {
    const LeftoverCase& c = GetParam();
    if (c.injection != nullptr && !HaveStrace()) {
      GTEST_SKIP() << "strace is not installed; .ci/run installs it";
    }
    if (c.namespaced && std::system("unshare -pf true >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "this machine allows no PID namespace of the run's own (unshare -pf)";
    }
  }

  // Every run of the case: in the local time of UTC, and in a PID namespace
  // of its own under strace where the killed run had one, so that it has
  // the killed run's number again.
  std::vector<std::string> Wrapper(const std::vector<std::string>& tracing = {}) const {
    std::vector<std::string> wrapper = {"env", "TZ=UTC"};
    if (GetParam().namespaced) {
      wrapper.insert(wrapper.end(), {"unshare", "-pf"});
      for (const std::string& word : UnderStrace(tracing)) {
        wrapper.push_back(word);
      }
    } else if (!tracing.empty()) {
      for (const std::string& word : UnderStrace(tracing)) {
        wrapper.push_back(word);
      }
    }
    return wrapper;
  }
};

TEST_P(StoppedRunsLeftover, IsNamedByTheCheckAndTheRunBeforeAnythingIsWritten) {
  const LeftoverCase& c = GetParam();
  Plant(folder, c.before);
  folder.Write("jobs.cfg", c.jobFile);
  const std::string original = c.before.begin()->second;
  if (c.injection != nullptr) {
    RunProgram(folder.Path(), With(c.options, "jobs.cfg"), Wrapper({c.injection}));
    for (const std::string& left : c.alsoLeft) {
      EXPECT_TRUE(folder.Has(left)) << left;
      std::filesystem::remove(folder / left);
    }
  } else {
    Plant(folder, c.planted);
  }
  std::vector<std::string> leftovers;
  for (const auto& [name, what] : TreeOf(folder)) {
    if (name.starts_with(c.leftoverPrefix)) {
      leftovers.push_back(name);
    }
  }
  ASSERT_EQ(leftovers.size(), 1U) << "the run was not killed where it leaves the name";
  const std::string leftover = leftovers.front();
  if (c.namespaced) {
    // What makes the case: the next run there has the same number.
    const ProgramResult echoed = RunProgram(folder.Path(), {"-c", "echo $$"}, Wrapper({}), "sh");
    ASSERT_EQ(std::stoul(echoed.output), std::stoul(leftover.substr(c.leftoverPrefix.size())));
  }
  // 2001-02-03 04:05:06 UTC, the leftover's time in the words.
  const std::array<struct timespec, 2> times = {timespec{981173106, 0}, timespec{981173106, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (folder / leftover).c_str(), times.data(), AT_SYMLINK_NOFOLLOW),
            0);
  const std::string words = c.refusal + leftover + c.words;
  const Tree before = TreeOf(folder);

  std::vector<std::string> check = {"--check"};
  check.insert(check.end(), c.options.begin(), c.options.end());
  const ProgramResult checked = RunProgram(folder.Path(), With(check, "jobs.cfg"), Wrapper());
  EXPECT_EQ(checked.exitStatus, 1) << checked.output;
  EXPECT_NE(checked.output.find("  the run stops here: " + words + "\n"), std::string::npos)
      << checked.output;
  EXPECT_NE(checked.output.find(
                "saying \"Runtime error 005 at 0003:0110.\" (exit status 5): " + words + ".\n"),
            std::string::npos)
      << checked.output;
  const ProgramResult run = RunProgram(folder.Path(), With(c.options, "jobs.cfg"), Wrapper({}));
  EXPECT_EQ(run.exitStatus, 5) << run.output << run.errors;
  EXPECT_NE(run.output.find("\nRuntime error 005 at 0003:0110.\n"), std::string::npos)
      << run.output;
  EXPECT_EQ(run.errors, "qn_conv: job 1: " + words + " (Runtime error 005 at 0003:0110)\n");
  EXPECT_EQ(TreeOf(folder), before);

  if (c.renameTo != nullptr) {
    std::filesystem::rename(folder / leftover, folder / c.renameTo);
    EXPECT_EQ(folder.Read(c.renameTo), original);
  } else {
    std::filesystem::remove_all(folder / leftover);
  }
  const ProgramResult again = RunProgram(folder.Path(), With(c.options, "jobs.cfg"), Wrapper({}));
  EXPECT_EQ(again.exitStatus, 0) << again.output << again.errors;
}

const std::string InPlaceRefused = "cannot convert \"S.BBS\" in place: ";
const std::string Sized =
    std::to_string(Screen.size()) + " bytes, modified 2001-02-03 04:05:06 UTC";

// What the run's own name beside a backup name holds after a kill between
// the two renames: the original, on its own.
std::string AnOriginalBeside(const std::string& backup) {
  return ", beside the backup name " + backup +
         ", is a stopped run's leftover: a file on its own, the screen as a stopped run left it (" +
         Sized + "), the original of a screen that a killed run converted: rename it to " + backup +
         ", or remove it once it is not wanted";
}

INSTANTIATE_TEST_SUITE_P(
    Names, StoppedRunsLeftover,
    ::testing::Values(
        // Killed as it flushes the folder after the link: its temporary file
        // stays too.
        LeftoverCase{"KilledBeforeTheScreensRename",
                     {"--backup"},
                     {{"S.BBS", Screen}},
                     JobFileText({"S.BBS", "S.BBS", "NNNNN"}),
                     "inject=fsync:signal=KILL:when=2",
                     false,
                     {},
                     {"S.000"},
                     "S.BBS~.qn_conv-",
                     InPlaceRefused,
                     ", beside the backup name S.BBS~, is a stopped run's leftover: another name "
                     "of S.BBS as it is (" +
                         Sized + "), which can be removed",
                     nullptr},
        LeftoverCase{"KilledBetweenTheRenames",
                     {"--backup"},
                     {{"S.BBS", Screen}},
                     JobFileText({"S.BBS", "S.BBS", "NNNNN"}),
                     "inject=renameat2:signal=KILL:when=2",
                     false,
                     {},
                     {},
                     "S.BBS~.qn_conv-",
                     InPlaceRefused,
                     AnOriginalBeside("S.BBS~"),
                     "S.BBS~"},
        LeftoverCase{"KilledBetweenTheRenamesOverAnOlderBackup",
                     {"--backup"},
                     {{"S.BBS", Screen}, {"S.BBS~", "older"}},
                     JobFileText({"S.BBS", "S.BBS", "NNNNN"}),
                     "inject=renameat:signal=KILL:when=1",
                     false,
                     {},
                     {},
                     "S.BBS~.qn_conv-",
                     InPlaceRefused,
                     AnOriginalBeside("S.BBS~"),
                     "S.BBS~"},
        // The next run there would make the very same name.
        LeftoverCase{"KilledInAPidNamespaceWhoseNextRunHasItsNumber",
                     {"--backup"},
                     {{"S.BBS", Screen}},
                     JobFileText({"S.BBS", "S.BBS", "NNNNN"}),
                     "inject=renameat2:signal=KILL:when=2",
                     true,
                     {},
                     {},
                     "S.BBS~.qn_conv-",
                     InPlaceRefused,
                     AnOriginalBeside("S.BBS~"),
                     "S.BBS~"},
        // The next numbered name is the one the killed run was making.
        LeftoverCase{"KilledNumbered",
                     {"--backup=numbered"},
                     {{"S.BBS", Screen}},
                     JobFileText({"S.BBS", "S.BBS", "NNNNN"}),
                     "inject=renameat2:signal=KILL:when=2",
                     false,
                     {},
                     {},
                     "S.BBS.~1~.qn_conv-",
                     InPlaceRefused,
                     AnOriginalBeside("S.BBS.~1~"),
                     "S.BBS.~1~"},
        LeftoverCase{"PlantedUnderAnotherNumberAsAnotherNameOfTheOlderBackup",
                     {"--backup"},
                     {{"S.BBS", Screen}, {"S.BBS~", "older"}},
                     JobFileText({"S.BBS", "S.BBS", "NNNNN"}),
                     nullptr,
                     false,
                     {{"S.BBS~.qn_conv-0000000004", "=S.BBS~"}},
                     {},
                     "S.BBS~.qn_conv-",
                     InPlaceRefused,
                     ", beside the backup name S.BBS~, is a stopped run's leftover: another name "
                     "of the older backup S.BBS~ (5 bytes, modified 2001-02-03 04:05:06 UTC), "
                     "which can be removed",
                     nullptr},
        LeftoverCase{"PlantedBesideADestinationReplaced",
                     {"--backup"},
                     {{"S.BBS", Screen}, {"D.OUT", "old"}},
                     JobFileText({"S.BBS", "D.OUT", "NNNNN"}),
                     nullptr,
                     false,
                     {{"D.OUT~.qn_conv-12", "=D.OUT"}},
                     {},
                     "D.OUT~.qn_conv-",
                     "cannot convert \"S.BBS\" to \"D.OUT\": ",
                     ", beside the backup name D.OUT~, is a stopped run's leftover: another name "
                     "of D.OUT as it is (3 bytes, modified 2001-02-03 04:05:06 UTC), which can be "
                     "removed",
                     nullptr},
        LeftoverCase{"PlantedAsAFolder",
                     {"--backup"},
                     {{"S.BBS", Screen}},
                     JobFileText({"S.BBS", "S.BBS", "NNNNN"}),
                     nullptr,
                     false,
                     {{"S.BBS~.qn_conv-7", "/"}},
                     {},
                     "S.BBS~.qn_conv-",
                     InPlaceRefused,
                     " stands beside the backup name S.BBS~ under the name a run gives a backup "
                     "it is making, and is not a regular file, which no run leaves there: move "
                     "it out of the way",
                     nullptr}),
    [](const auto& tested) { return std::string(tested.param.name); });

} // namespace
} // namespace qn::testing
