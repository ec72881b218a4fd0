#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "foreseen_result.h"
#include "program_for_others.h"
#include "program_runner.h"
#include "temp_folder.h"

namespace qn::testing {
namespace {

// 132 bytes, with the marker at offset 130 as the last two; the sizes in the expected lines come
// from this.
const std::string Screen = std::string(130, 'c') + "\x13\x10";

struct CheckCase {
  const char* name;
  void (*setUp)(const TempFolder& folder);
  std::string jobFile;
  // 0 when the check foresees that every job converts, 1 when the run would stop or convert
  // nothing. It is the check's own status, not the run's: an empty job file gives 1 here though
  // the run exits with 0.
  int checkStatus;
  std::vector<std::string> said; // lines or parts of lines the check must print
};

void TwoScreens(const TempFolder& folder) {
  folder.Write("MENU.BBS", Screen);
  folder.Write("NEWS.BBS", Screen);
}

// A socket that stays in the folder once its descriptor is closed.
void TwoScreensAndASocket(const TempFolder& folder) {
  TwoScreens(folder);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  // Zeroed first, since the path is copied without its terminator; the length test below leaves
  // room for at least one NUL behind it.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (folder / "SOCK").string();
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::copy(path.begin(), path.end(), address.sun_path);
  // bind alone makes the entry in the folder, so no listen is needed.
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

// Everything the check says the run will say, the run then says: the same
// exit status, the same message, and the notice box only when every job was
// converted.
void ExpectTheRunThatTheCheckForesaw(const ProgramResult& check, const ProgramResult& run) {
  const bool noticeBox = run.output.find("like to assist") != std::string::npos;
  if (check.exitStatus == 0) {
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_TRUE(noticeBox) << run.output;
    return;
  }
  if (check.output.find("Result: the run would convert nothing (exit status 0): ") !=
      std::string::npos) {
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_TRUE(noticeBox) << run.output;
    EXPECT_EQ(run.output.find("Processing"), std::string::npos) << run.output;
    return;
  }
  const std::optional<ForeseenResult> foreseen = ForeseenResultOf(check.output);
  ASSERT_TRUE(foreseen.has_value()) << check.output;
  const std::string& message = foreseen->message;
  const int status = foreseen->exitStatus;
  EXPECT_EQ(run.exitStatus, status) << run.output;
  // The log breaks a line where the screen wraps at 80 columns.
  std::string unwrapped = run.output;
  std::erase(unwrapped, '\n');
  EXPECT_NE(unwrapped.find(message), std::string::npos) << message << "\n" << run.output;
  EXPECT_FALSE(noticeBox && status != 106) << run.output;
  // And why, in the same words.
  EXPECT_NE(run.errors.find(foreseen->why), std::string::npos) << foreseen->why << "\n"
                                                               << run.errors;
}

class CheckedFolder : public ::testing::Test {
protected:
  // A picture of the folder to compare before and after: names with sizes, and "-" for what is no
  // regular file. Contents are not looked at, so a change that keeps the size is not seen.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
      names.push_back(entry.path().filename().string() + " " +
                      (entry.is_regular_file() ? std::to_string(entry.file_size()) : "-"));
    }
    // directory_iterator gives entries in no fixed order, so two listings compare only once
    // sorted.
    std::sort(names.begin(), names.end());
    return names;
  }
  TempFolder folder;
};

// CheckedFolder is already a Test, so the parameter comes from WithParamInterface; TestWithParam
// would bring in a second Test base.
class CheckThenRun : public CheckedFolder, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckThenRun, TellsWhatTheRunThenDoes) {
  const CheckCase& c = GetParam();
  c.setUp(folder);
  folder.Write("jobs.cfg", c.jobFile);
  // Taken after the job file is written, so that jobs.cfg itself does not count as a change.
  const auto before = Listing();
  const ProgramResult check = RunProgram(folder.Path(), {"--check", "jobs.cfg"});
  EXPECT_EQ(check.exitStatus, c.checkStatus) << check.output;
  for (const std::string& part : c.said) {
    EXPECT_NE(check.output.find(part), std::string::npos) << part << "\n" << check.output;
  }
  // No ESC byte may reach the output of the check.
  EXPECT_EQ(check.output.find('\x1b'), std::string::npos);
  EXPECT_EQ(Listing(), before) << "the check changed the folder";

  // Only now, since the run may replace, create or delete the files the check has just judged.
  const ProgramResult run = RunProgram(folder.Path(), {"jobs.cfg"});
  ExpectTheRunThatTheCheckForesaw(check, run);
}

// BlankLineShiftsTheFields shows how fields follow lines: after the count, each three lines are
// source, destination and letters, blank ones included. The blank line becomes job 1's destination
// and MENU.OUT its letters, cut to "MENU."; the N among them is a known letter, so the warning
// names "MEU.". NameCutAt64 writes a file under all 70 letters, so the name cut to 64 finds none.
// In the last two rows job 1 writes the very name that job 2 needs for its temporary file.
INSTANTIATE_TEST_SUITE_P(
    JobFiles, CheckThenRun,
    ::testing::Values(
        CheckCase{"EveryJobConverts",
                  TwoScreens,
                  "2\r\nMENU.BBS\r\nMENU.BBS\r\nNNNYY\r\nNEWS.BBS\r\nNEWS.OUT\r\nYNNNY\r\n",
                  0,
                  {"Job count: 2",
                   "  source:      \"MENU.BBS\" (line 2), a regular file of 132 bytes",
                   "  destination: \"MENU.BBS\" (line 3), in place through the temporary file "
                   "\"MENU.000\"",
                   "end marker 0x13 0x10 CR LF, letter 5 makes no difference in place",
                   "  destination: \"NEWS.OUT\" (line 6), missing",
                   "form feed 0x0C first, delete the source afterwards",
                   "Result: the run would convert every job (exit status 0)."}},
        // As every Linux editor saves it.
        CheckCase{"LineFeedsAlone",
                  TwoScreens,
                  "1\nMENU.BBS\nMENU.OUT\nNNNNN\n",
                  0,
                  {"  source:      \"MENU.BBS\" (line 2), a regular file of 132 bytes",
                   "  destination: \"MENU.OUT\" (line 3), missing",
                   "  letters:     \"NNNNN\" (line 4), nothing added",
                   "Result: the run would convert every job (exit status 0)."}},
        // The log holds the name's bytes as glyphs: a search of it for the
        // foreseen message finds it, backslash and tab included.
        CheckCase{"MessageAsTheLogHoldsIt",
                  TwoScreens,
                  "1\r\nSCREENS\\S01.BBS\t\r\nS01.OUT\r\nNNNNN\r\n",
                  1,
                  {"(written out: \"Input file SCREENS\\x5CS01.BBS\\x09not present.  "
                   "Aborting!\") (exit status 2)"}},
        // A link that leads nowhere yet: the file is created where it leads.
        CheckCase{"DanglingLinkAsDestination",
                  [](const TempFolder& folder) {
                    TwoScreens(folder);
                    // The target is relative, so it is looked up from the folder of the link. DANG
                    // does not exist, and the check has to name it, not L7, as what the run
                    // creates.
                    std::filesystem::create_symlink("DANG", folder / "L7");
                  },
                  "1\r\nMENU.BBS\r\nL7\r\nNNNNN\r\n",
                  0,
                  {"  changes:     creates \"DANG\"\n"}},
        CheckCase{"CountAboveTheTable",
                  TwoScreens,
                  "11\r\n",
                  1,
                  {"Job count: 11", "saying \"Runtime error 201 at 0001:0040.\""}},
        CheckCase{"CountOutside16Bits",
                  TwoScreens,
                  "40000\r\n",
                  1,
                  {"Job count: \"40000\" (line 1) does not fit in 16 bits",
                   "saying \"Runtime error 201 at 0001:0030.\""}},
        CheckCase{
            "CountNotANumber",
            TwoScreens,
            "2x\r\nMENU.BBS\r\nMENU.OUT\r\nNNNNN\r\n",
            1,
            {"Job count: \"2x\" (line 1) is not a number",
             "convert nothing, saying \"Runtime error 106 at 0001:0020.\" (exit status 106)"}},
        CheckCase{
            "BlankLineShiftsTheFields",
            TwoScreens,
            "2\r\nMENU.BBS\r\n\r\nMENU.OUT\r\nNEWS.BBS\r\nNEWS.OUT\r\nNNNNN\r\n",
            1,
            {"  destination: \"\" (line 3), empty\n", "letters:     \"MENU.\" (line 4)",
             "the run stops here: cannot convert \"MENU.BBS\" to \"\": the destination has no name",
             "Warning: job 1's letters \"MENU.\" hold \"MEU.\"",
             "saying \"Runtime error 002 at 0002:0020.\""}},
        CheckCase{"NameCutAt64",
                  [](const TempFolder& f) { f.Write(std::string(70, 'L'), Screen); },
                  "1\r\n" + std::string(70, 'L') + "\r\nOUT\r\nNNNNN\r\n",
                  1,
                  {"Warning: job 1's source line is cut at 64 characters: the run uses \"" +
                       std::string(64, 'L') + "\" of \"" + std::string(70, 'L') + "\"",
                   "not present.  Aborting!\" (exit status 2)"}},
        CheckCase{"TemporaryNameInUse",
                  [](const TempFolder& f) {
                    TwoScreens(f);
                    // MENU.BBS converted in place goes through MENU.000, so this file blocks the
                    // job. Its contents do not matter.
                    f.Write("MENU.000", "left over");
                  },
                  "1\r\nMENU.BBS\r\nMENU.BBS\r\nNNNNN\r\n",
                  1,
                  {"the temporary name MENU.000 is already in use by a leftover of a stopped "
                   "run: remove it when no run is going",
                   "saying \"Runtime error 005 at 0003:0070.\" (exit status 5)"}},
        CheckCase{"SourceDeletedByAnEarlierJob",
                  TwoScreens,
                  "2\r\nMENU.BBS\r\nMENU.OUT\r\nNNNNY\r\nMENU.BBS\r\nMENU.TWO\r\nNNNNN\r\n",
                  1,
                  {"  source:      \"MENU.BBS\" (line 5), deleted by job 1",
                   "saying \"Input file MENU.BBSnot present.  Aborting!\""}},
        CheckCase{"SourceIsAFolder",
                  [](const TempFolder& f) { std::filesystem::create_directory(f / "SCREENS"); },
                  "1\r\nSCREENS\r\nMENU.OUT\r\nNNNNN\r\n",
                  1,
                  {"  source:      \"SCREENS\" (line 2), a folder",
                   "saying \"Input file SCREENSnot present.  Aborting!\" (exit status 5)"}},
        CheckCase{"SourceInAMissingFolder",
                  TwoScreens,
                  "1\r\nnowhere/MENU.BBS\r\nMENU.OUT\r\nNNNNN\r\n",
                  1,
                  {"  source:      \"nowhere/MENU.BBS\" (line 2), a folder on its path is missing",
                   "not present.  Aborting!\" (exit status 3)"}},
        CheckCase{"DestinationOfAnEarlierJobAsSource",
                  TwoScreens,
                  "2\r\nMENU.BBS\r\nMENU.OUT\r\nNNNNN\r\nMENU.OUT\r\nMENU.OUT\r\nNNNYN\r\n",
                  0,
                  {"  source:      \"MENU.OUT\" (line 5), written by job 1",
                   "Note: job 2's source \"MENU.OUT\" is job 1's destination: job 2 reads what "
                   "job 1 wrote; order matters."}},
        CheckCase{"FolderOnTheDestinationPathMissing",
                  TwoScreens,
                  "1\r\nMENU.BBS\r\nnowhere/MENU.OUT\r\nNNNNN\r\n",
                  1,
                  {"  destination: \"nowhere/MENU.OUT\" (line 3), a folder on its path is missing",
                   "saying \"Runtime error 003 at 0002:0020.\""}},
        CheckCase{"DestinationIsAFolder",
                  [](const TempFolder& f) {
                    TwoScreens(f);
                    std::filesystem::create_directory(f / "OUT");
                  },
                  "1\r\nMENU.BBS\r\nOUT\r\nNNNNN\r\n",
                  1,
                  {"  destination: \"OUT\" (line 3), a folder",
                   "saying \"Runtime error 005 at 0002:0020.\""}},
        CheckCase{"FifoInPlace",
                  [](const TempFolder& f) { ::mkfifo((f / "PIPE.BBS").c_str(), 0644); },
                  "1\r\nPIPE.BBS\r\nPIPE.BBS\r\nNNNNN\r\n",
                  1,
                  {"  source:      \"PIPE.BBS\" (line 2), not a regular file (a FIFO)",
                   "saying \"Runtime error 005 at 0003:00A0.\""}},
        CheckCase{"SocketAsSource",
                  TwoScreensAndASocket,
                  "1\r\nSOCK\r\nSOCK.OUT\r\nNNNNN\r\n",
                  1,
                  {"  source:      \"SOCK\" (line 2), not a regular file (a socket)",
                   "saying \"Input file SOCKnot present.  Aborting!\" (exit status 5)"}},
        CheckCase{"SocketAsDestination",
                  TwoScreensAndASocket,
                  "1\r\nMENU.BBS\r\nSOCK\r\nNNNNN\r\n",
                  1,
                  {"  the run stops here: cannot convert \"MENU.BBS\" to \"SOCK\": the destination "
                   "is a socket, "
                   "which cannot be opened",
                   "saying \"Runtime error 005 at 0002:0020.\""}},
        CheckCase{"EmptyFile",
                  TwoScreens,
                  "",
                  1,
                  {"Job count: none", "Result: the run would convert nothing (exit status 0): "
                                      "the job file holds no count."}},
        CheckCase{"CountZero",
                  TwoScreens,
                  "0\r\nMENU.BBS\r\nMENU.OUT\r\nNNNNN\r\n",
                  1,
                  {"Job count: 0", "convert nothing (exit status 0): the job count 0 asks for no "
                                   "job."}},
        CheckCase{
            "CountNegative",
            TwoScreens,
            "-1\r\n",
            1,
            {"Job count: -1", "convert nothing (exit status 0): the job count -1 is below 1."}},
        CheckCase{"CountAllOnesInHexadecimal",
                  TwoScreens,
                  "$FFFFFFFF\r\n",
                  1,
                  {"Job count: -1", "convert nothing"}},
        CheckCase{"ByteOrderMarkBeforeTheCount",
                  TwoScreens,
                  "\xEF\xBB\xBF"
                  "1\r\nMENU.BBS\r\nMENU.OUT\r\nNNNNN\r\n",
                  1,
                  {"convert nothing, saying \"Runtime error 106 at 0001:0020.\""}},
        CheckCase{"EarlierJobWritesTheTemporaryName",
                  TwoScreens,
                  "2\r\nNEWS.BBS\r\nMENU.000\r\nNNNNN\r\nMENU.BBS\r\nMENU.BBS\r\nNNNYN\r\n",
                  1,
                  {"  changes:     creates \"MENU.000\"",
                   "the temporary name MENU.000 is written by job 1",
                   "stop at job 2, saying \"Runtime error 005 at 0003:0070.\""}},
        CheckCase{"EarlierJobWritesTheTemporaryNameWithoutADot",
                  [](const TempFolder& f) {
                    f.Write("MENU.BBS", Screen);
                    // Has no dot, so its temporary name is plain 000, which job 1 has just
                    // written.
                    f.Write("NEWS", Screen);
                  },
                  "2\r\nMENU.BBS\r\n000\r\nNNNNN\r\nNEWS\r\nNEWS\r\nNNNYN\r\n",
                  1,
                  {"stop at job 2, saying \"Runtime error 005 at 0003:0070.\""}}),
    [](const auto& tested) { return std::string(tested.param.name); });

// Root passes every right the kernel checks; these rows are about rights,
// so both the check and the run are played by another user (nobody).
struct OtherUserCase {
  const char* name;
  void (*setUp)(const TempFolder& folder);
  std::string jobFile;
  int checkStatus;
  std::string said;
};

void RootsScreensInAStickyFolder(const TempFolder& folder) {
  // Root creates these files, since the tests that use them run only as root. In a folder with the
  // sticky bit, a user who owns neither the folder nor the file cannot rename or delete it, though
  // the mode lets everyone add files.
  TwoScreens(folder);
  ::chmod(folder.Path().c_str(), 01777);
}

class CheckThenRunAsAnotherUser : public CheckedFolder {
protected:
  void SetUp() override {
    if (const std::string why = WhyNobodyCannotRunTheProgram(); !why.empty()) {
      GTEST_SKIP() << why;
    }
  }
};

class OtherUser : public CheckThenRunAsAnotherUser,
                  public ::testing::WithParamInterface<OtherUserCase> {};

TEST_P(OtherUser, TellsWhatTheRunThenDoesAndARefusedJobChangesNothing) {
  const OtherUserCase& c = GetParam();
  c.setUp(folder);
  folder.Write("jobs.cfg", c.jobFile);
  // Put in front of both commands. The test itself stays root, writes the files and reads the
  // listing.
  const std::vector<std::string> nobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                           "--clear-groups"};
  const auto before = Listing();
  const std::string& program = ProgramForOthers::Get().Path();
  const ProgramResult check = RunProgram(folder.Path(), {"--check", "jobs.cfg"}, nobody, program);
  EXPECT_EQ(check.exitStatus, c.checkStatus) << check.output;
  EXPECT_NE(check.output.find(c.said), std::string::npos) << c.said << "\n" << check.output;
  // The same user and the same program as for the check; a run as root would pass where the check
  // foresees a refusal.
  const ProgramResult run = RunProgram(folder.Path(), {"jobs.cfg"}, nobody, program);
  ExpectTheRunThatTheCheckForesaw(check, run);
  // Rows that convert do change the folder. After a refusal neither a temporary file nor a new or
  // emptied destination may be left.
  if (c.checkStatus != 0) {
    EXPECT_EQ(Listing(), before) << "the refused job left something behind";
  }
}

// In the last row "./X" and "X" are two spellings of one file, so the job counts as in place. The
// screen is read-only, but replacing it through a temporary file takes rights on the folder, which
// is 0777 without the sticky bit, so the job converts.
INSTANTIATE_TEST_SUITE_P(
    Rights, OtherUser,
    ::testing::Values(
        OtherUserCase{"InPlaceOverAnotherOwnersScreenInAStickyFolder", RootsScreensInAStickyFolder,
                      "1\r\nMENU.BBS\r\nMENU.BBS\r\nNNNYN\r\n", 1,
                      "saying \"Runtime error 005 at 0003:0050.\""},
        OtherUserCase{"DeletingAnotherOwnersSourceInAStickyFolder", RootsScreensInAStickyFolder,
                      "1\r\nNEWS.BBS\r\nNEWS.OUT\r\nNNNNY\r\n", 1,
                      "saying \"Runtime error 005 at 0003:0020.\""},
        OtherUserCase{"DestinationNotWritable",
                      [](const TempFolder& f) {
                        // The folder's mode lets the other user add files, so it is only the
                        // existing NEWS.OUT of root that stands in the way.
                        RootsScreensInAStickyFolder(f);
                        f.Write("NEWS.OUT", "root's");
                      },
                      "1\r\nNEWS.BBS\r\nNEWS.OUT\r\nNNNNN\r\n", 1,
                      "saying \"Runtime error 005 at 0002:0020.\""},
        OtherUserCase{
            "TwoNamesOfAReadOnlyScreen",
            [](const TempFolder& f) {
              f.Write("X", Screen);
              ::chmod((f / "X").c_str(), 0444);
              ::chmod(f.Path().c_str(), 0777);
            },
            "1\r\n./X\r\nX\r\nNNNNN\r\n", 0,
            "  destination: \"X\" (line 3), in place through the temporary file \"000\""}),
    [](const auto& tested) { return std::string(tested.param.name); });

// What the check says of a job file: each trap named where the reader would
// have to guess, and each field numbered with its line as an editor numbers
// it, whichever line ends the file has.
struct WordsCase {
  const char* name;
  std::string jobFile;
  std::vector<std::string> said;
  std::vector<std::string> notSaid = {};
};

class CheckWords : public CheckedFolder, public ::testing::WithParamInterface<WordsCase> {};

TEST_P(CheckWords, SayWhatTheJobFileHolds) {
  TwoScreens(folder);
  folder.Write("jobs.cfg", GetParam().jobFile);
  const ProgramResult check = RunProgram(folder.Path(), {"--check", "jobs.cfg"});
  for (const std::string& part : GetParam().said) {
    EXPECT_NE(check.output.find(part), std::string::npos) << part << "\n" << check.output;
  }
  for (const std::string& part : GetParam().notSaid) {
    EXPECT_EQ(check.output.find(part), std::string::npos) << part << "\n" << check.output;
  }
}

// In TwoJobsWriteOneDestination, OUT is written by jobs 1 and 3 but read by job 2 in between, so
// that pair may not be named; OUT.2 is written by jobs 2 and 4 with no reader between them.
// CountCutAt32 puts 32 zeros before the 1, which makes 33 characters: the digit that matters is
// the one cut off. In EndByteInTheLetters the 0x1A ends the reading, so job 2 is left with empty
// fields.
INSTANTIATE_TEST_SUITE_P(
    Traps, CheckWords,
    ::testing::Values(
        WordsCase{"Utf8ByteOrderMark",
                  "\xEF\xBB\xBF"
                  "1\r\nMENU.BBS\r\nMENU.OUT\r\nNNNNN\r\n",
                  {"(exit status 106): cannot take the job count of \"jobs.cfg\": the job file "
                   "starts with a "
                   "UTF-8 byte-order mark"}},
        WordsCase{
            "Utf16",
            std::string("\xFF\xFE"
                        "1\0\r\0\n\0",
                        8),
            {"(exit status 106): cannot take the job count of \"jobs.cfg\": the job file is UTF-16 "
             "text"}},
        WordsCase{"TwoJobsWriteOneDestination",
                  "4\r\nMENU.BBS\r\nOUT\r\nNNNNN\r\nOUT\r\nOUT.2\r\nNNNNN\r\nNEWS.BBS\r\nOUT\r\n"
                  "NNNNN\r\nMENU.BBS\r\nOUT.2\r\nNNNNN\r\n",
                  {"job 2 and job 4 both write \"OUT.2\", and no job reads it in between: what "
                   "job 2 writes there is lost"},
                  {"job 1 and job 3 both write"}},
        WordsCase{"BackslashInAName",
                  "1\r\nSCREENS\\MENU.BBS\r\nMENU.OUT\r\nNNNNN\r\n",
                  {"job 1's source \"SCREENS\\x5CMENU.BBS\" holds a \\, used as it stands: not a "
                   "folder separator here"}},
        WordsCase{"BlankAndTabAroundNames",
                  "1\r\nMENU.BBS \r\n\tMENU.OUT\r\nNNNNN\r\n",
                  {"job 1's source \"MENU.BBS \" ends with a blank or a tab",
                   "job 1's destination \"\\x09MENU.OUT\" begins with a blank or a tab"}},
        WordsCase{"EndByteInTheLetters",
                  "2\r\nMENU.BBS\r\nMENU.OUT\r\nNN\x1aYN\r\nNEWS.BBS\r\nNEWS.OUT\r\nNNNNN\r\n",
                  {"job 1's letters line (line 4) holds a 0x1A, where the run's reading of the job "
                   "file ends: the letters read as \"NN\"; jobs 2 to 2 read as empty fields"}},
        WordsCase{"StrayBlankLine",
                  "1\r\nMENU.BBS\r\n\r\nMENU.OUT\r\nNNNNN\r\n",
                  {"  destination: \"\" (line 3), empty\n", "  letters:     \"MENU.\" (line 4)",
                   "lines after the last job are not read, starting with \"NNNNN\" (line 5)"}},
        // The rest of a cut line ends at its LF: the next line is a field.
        WordsCase{"CutLineOfALfFile",
                  "1\nMENU.BBS\n" + std::string(70, 'D') + "\nNNNNN\n",
                  {"Warning: job 1's destination line is cut at 64 characters: the run uses \"" +
                       std::string(64, 'D') + "\" of \"" + std::string(70, 'D') + "\".\n",
                   "  letters:     \"NNNNN\" (line 4)"}},
        WordsCase{"CountCutAt32",
                  std::string(32, '0') + "1\r\nMENU.BBS\r\nMENU.OUT\r\nNNNNN\r\n",
                  {"Warning: the job count is cut at 32 characters: the run reads \"" +
                   std::string(32, '0') + "\" of 33.\n"}},
        WordsCase{"ControlBytesAsTheScreenShowsThem",
                  "1\r\nMENU\x01\x0c.BBS\r\nMENU.OUT\r\nNNNNN\r\n",
                  {"\"MENU\\x01\\x0C.BBS\" (on the screen: MENU☺♀.BBS) (line 2)"}}),
    [](const auto& tested) { return std::string(tested.param.name); });

// A blank line, the count, one job and a line after it. No line end is a
// trap any more: none is warned of.
WordsCase OneJobEndedBy(const char* name, const std::vector<std::string>& lineEnds) {
  const std::vector<std::string> lines = {"", "1", "MENU.BBS", "MENU.OUT", "NNNNN", "EXTRA"};
  std::string jobFile;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    jobFile += lines[i] + lineEnds[i % lineEnds.size()];
  }
  // The expected texts are the same for each kind of line end, since the numbers may not depend on
  // it. The output may not mention LF either.
  return {name,
          jobFile,
          {"Job count: 1 (line 2)\n", "  source:      \"MENU.BBS\" (line 3)",
           "  destination: \"MENU.OUT\" (line 4)", "  letters:     \"NNNNN\" (line 5)",
           "lines after the last job are not read, starting with \"EXTRA\" (line 6)"},
          {"LF"}};
}

INSTANTIATE_TEST_SUITE_P(
    LineEnds, CheckWords,
    ::testing::Values(OneJobEndedBy("CrLf", {"\r\n"}), OneJobEndedBy("Lf", {"\n"}),
                      OneJobEndedBy("Cr", {"\r"}), OneJobEndedBy("Mixed", {"\n", "\r\n", "\r"}),
                      OneJobEndedBy("MixedTheOtherWay", {"\r", "\n", "\r\n", "\n"}),
                      // LF then CR is two line ends: the CR ends an empty line.
                      WordsCase{"LfCr",
                                "1\n\rMENU.BBS\n\rMENU.OUT\n\r",
                                {"Job count: 1 (line 1)\n", "  source:      \"\" (line 2)",
                                 "  destination: \"MENU.BBS\" (line 3)",
                                 "  letters:     \"\" (line 4)",
                                 "not read, starting with \"MENU.OUT\" (line 5)"}}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST(Check, AFolderAsJobFileIsNamed) {
  TempFolder folder;
  std::filesystem::create_directory(folder / "jobs");
  const ProgramResult check = RunProgram(folder.Path(), {"--check", "jobs"});
  // The check itself ends with 2 here; the status the run would give, 5, stands only in the text.
  EXPECT_EQ(check.exitStatus, 2);
  EXPECT_NE(check.output.find("Job file \"jobs\" is a folder: the run would say"),
            std::string::npos)
      << check.output;
  EXPECT_NE(check.output.find("and convert nothing (exit status 5)\n"), std::string::npos)
      << check.output;
  EXPECT_EQ(check.errors, "qn_conv: cannot open the job file \"jobs\": Is a directory\n");
}

// A device shows whether it takes the bytes only when they are written: the
// check says so and lets the run try.
TEST(Check, SaysWhatItCannotForeseeAndStillPasses) {
  TempFolder folder;
  folder.Write("MENU.BBS", Screen);
  // /dev/full lets itself be opened and then refuses each write for lack of space, so opening it
  // tells nothing in advance.
  folder.Write("jobs.cfg", "1\r\nMENU.BBS\r\n/dev/full\r\nNNNNN\r\n");
  const ProgramResult check = RunProgram(folder.Path(), {"--check", "jobs.cfg"});
  EXPECT_EQ(check.exitStatus, 0) << check.output;
  EXPECT_NE(check.output.find("  not foreseen: the destination is a device: whether it takes the "
                              "bytes shows only when they are written"),
            std::string::npos)
      << check.output;
  // The run does fail, with 101: a check status of 0 means that no stop was foreseen, not that
  // none will come.
  EXPECT_EQ(RunProgram(folder.Path(), {"jobs.cfg"}).exitStatus, 101);
}

// A FIFO or a device as source gives its bytes to the run alone: the check
// reads neither and says what it leaves to the run.
TEST(Check, SaysWhatASourceThatIsNoFileWillGive) {
  TempFolder folder;
  // No process writes to this FIFO. The check has to recognise its kind without reading, or it
  // could wait for ever.
  ASSERT_EQ(::mkfifo((folder / "FIFO").c_str(), 0600), 0);
  // /dev/zero never ends, so this job file is only checked, and it is replaced before the run
  // below.
  folder.Write("jobs.cfg",
               "2\r\nFIFO\r\nFROM.FIFO\r\nNNNNN\r\n/dev/zero\r\nFROM.ZERO\r\nNNNNN\r\n");
  const ProgramResult check = RunProgram(folder.Path(), {"--check", "jobs.cfg"});
  EXPECT_EQ(check.exitStatus, 0) << check.output;
  EXPECT_NE(check.output.find("  not foreseen: the source is a FIFO: the run reads what is written "
                              "to it while it reads, and an empty screen when nothing is\n"),
            std::string::npos)
      << check.output;
  EXPECT_NE(check.output.find("  not foreseen: the source is a device: what it gives, and whether "
                              "it ever ends, shows only when the run reads it\n"),
            std::string::npos)
      << check.output;
  // The check creates no destination, even for a job it lets pass.
  EXPECT_FALSE(folder.Has("FROM.FIFO"));

  // Nothing writes to the FIFO, so its screen is empty.
  folder.Write("jobs.cfg", "1\r\nFIFO\r\nFROM.FIFO\r\nNNNNN\r\n");
  EXPECT_EQ(RunProgram(folder.Path(), {"jobs.cfg"}).exitStatus, 0);
  EXPECT_EQ(folder.Read("FROM.FIFO"), "");
}

TEST(Check, WritesOutTheBytesOfANameThatATerminalWouldActOn) {
  TempFolder folder;
  // ESC ] 2 ; x BEL is the sequence with which a terminal changes its window title.
  folder.Write("jobs.cfg", "1\r\nEVIL\x1b]2;x\x07\r\nOUT\r\nNNNNN\r\n");
  const ProgramResult check = RunProgram(folder.Path(), {"--check", "jobs.cfg"});
  EXPECT_EQ(check.exitStatus, 1);
  EXPECT_NE(check.output.find("\"EVIL\\x1B]2;x\\x07\""), std::string::npos) << check.output;
  EXPECT_EQ(check.output.find_first_of("\x1b\x07"), std::string::npos);
}

TEST(Check, ADeviceAsJobFileIsNotReadForEver) {
  TempFolder folder;
  // timeout would stop a check that reads on without end and give 124, which the test for status 1
  // then tells apart.
  const ProgramResult check =
      RunProgram(folder.Path(), {"--check", "/dev/zero"}, {"timeout", "20"});
  EXPECT_EQ(check.exitStatus, 1) << check.output;
  EXPECT_NE(check.output.find("the job file is a device"), std::string::npos) << check.output;
}

TEST(Check, MissingJobFileIsExitStatusTwo) {
  TempFolder folder;
  const ProgramResult check = RunProgram(folder.Path(), {"--check", "nothing.cfg"});
  EXPECT_EQ(check.exitStatus, 2);
  // Compared whole, so no other line may be printed: without a job file there is nothing more to
  // check.
  EXPECT_EQ(check.output, "Job file \"nothing.cfg\" cannot be opened (No such file or directory): "
                          "the run would say \"Configuration file does not exist.  Aborting!\" "
                          "and convert nothing (exit status 2)\n");
  // On the standard error in the run's own line, for cron to mail.
  EXPECT_EQ(check.errors,
            "qn_conv: cannot open the job file \"nothing.cfg\": No such file or directory\n");
  // The check's status stays 2 while the run's in the text becomes 3, as the folder is missing and
  // not just the file.
  const ProgramResult inMissingFolder = RunProgram(folder.Path(), {"--check", "nodir/jobs.cfg"});
  EXPECT_EQ(inMissingFolder.exitStatus, 2);
  EXPECT_NE(inMissingFolder.output.find("and convert nothing (exit status 3)\n"), std::string::npos)
      << inMissingFolder.output;
  // The run is called for its standard error here, so both commands are held to one wording.
  EXPECT_EQ(inMissingFolder.errors, RunProgram(folder.Path(), {"nodir/jobs.cfg"}).errors);
  // Without a name the check falls back on qn_conv.cfg, which does not exist in the new folder
  // either.
  const ProgramResult byDefault = RunProgram(folder.Path(), {"--check"});
  EXPECT_EQ(byDefault.exitStatus, 2);
  EXPECT_NE(byDefault.output.find("\"qn_conv.cfg\""), std::string::npos) << byDefault.output;
}

TEST(Check, DoubleDashReachesJobFilesNamedLikeOptions) {
  TempFolder folder;
  folder.Write("A.SCR", Screen);
  // Each name could be taken for an option or for the end of the options if -- did not stand
  // before it. With the last one, the second -- is the file.
  for (const char* name : {"-h", "--check", "--"}) {
    folder.Write(name, "1\r\nA.SCR\r\nA.OUT\r\nNNNNN\r\n");
    const ProgramResult run = RunProgram(folder.Path(), {"--", name});
    EXPECT_EQ(run.exitStatus, 0) << name;
    EXPECT_NE(run.output.find("Processing A.SCR"), std::string::npos) << name << run.output;
    // A.OUT from the run just made is still there, and the check passes all the same.
    const ProgramResult check = RunProgram(folder.Path(), {"--check", "--", name});
    EXPECT_EQ(check.exitStatus, 0) << name << check.output;
    // Each round starts without the destination, so the run for the next name has to create it.
    std::filesystem::remove(folder / "A.OUT");
  }
}

} // namespace
} // namespace qn::testing
