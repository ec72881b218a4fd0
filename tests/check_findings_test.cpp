#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "program_runner.h"
#include "temp_folder.h"

namespace qn::testing {
namespace {

// A screen whose copy ends at its marker, with little after it.
const std::string Screen = std::string(130, 'c') + "\x13\x10\r\n";

void Screens(const TempFolder& folder) {
  folder.Write("MENU.BBS", Screen);
  folder.Write("NEWS.BBS", Screen);
}

// What the check must say of one job file: each text after "Warning: " or
// after "Note: ", and never after the other; and texts it must not say at
// all.
struct FindingCase {
  const char* name;
  void (*setUp)(const TempFolder& folder);
  std::string jobFile;
  std::vector<std::string> warnings;
  std::vector<std::string> notes;
  std::vector<std::string> notSaid = {};
};

void PrintTo(const FindingCase& c, std::ostream* out) {
  *out << c.name;
}

class CheckFindingKinds : public ::testing::TestWithParam<FindingCase> {
protected:
  TempFolder folder;
};

TEST_P(CheckFindingKinds, WarnOfTrapsAndNoteTheRest) {
  const FindingCase& c = GetParam();
  c.setUp(folder);
  folder.Write("jobs.cfg", c.jobFile);
  const ProgramResult check = RunProgram(folder.Path(), {"--check", "jobs.cfg"});
  const std::string& said = check.output;
  for (const std::string& warning : c.warnings) {
    EXPECT_NE(said.find("\nWarning: " + warning), std::string::npos) << warning << "\n" << said;
    EXPECT_EQ(said.find("\nNote: " + warning), std::string::npos) << warning << "\n" << said;
  }
  for (const std::string& note : c.notes) {
    EXPECT_NE(said.find("\nNote: " + note), std::string::npos) << note << "\n" << said;
    EXPECT_EQ(said.find("\nWarning: " + note), std::string::npos) << note << "\n" << said;
  }
  for (const std::string& part : c.notSaid) {
    EXPECT_EQ(said.find(part), std::string::npos) << part << "\n" << said;
  }
  // The findings stand together after the jobs, warnings first, and the
  // result is the last line.
  const std::size_t firstNote = said.find("\nNote: ");
  const std::size_t lastWarning = said.rfind("\nWarning: ");
  if (firstNote != std::string::npos && lastWarning != std::string::npos) {
    EXPECT_LT(lastWarning, firstNote) << said;
  }
  EXPECT_EQ(said.rfind("\nResult: "), said.rfind('\n', said.size() - 2)) << said;
}

INSTANTIATE_TEST_SUITE_P(
    JobFiles, CheckFindingKinds,
    ::testing::Values(
        // Today's traps of the job file stay warnings.
        FindingCase{"FieldCutAtItsLimit",
                    Screens,
                    "1\r\nMENU.BBS\r\nMENU.OUT\r\nNNNNNN\r\n",
                    {"job 1's letters line is cut at 5 characters: the run uses \"NNNNN\" of "
                     "\"NNNNNN\"."},
                    {}},
        FindingCase{"LettersOtherThanYAndN",
                    Screens,
                    "1\r\nMENU.BBS\r\nMENU.OUT\r\nNNNJN\r\n",
                    {"job 1's letters \"NNNJN\" hold \"J\""},
                    {}},
        FindingCase{"LinesAfterTheLastJob",
                    Screens,
                    "1\r\nMENU.BBS\r\nMENU.OUT\r\nNNNNN\r\nNEWS.BBS\r\n",
                    {"lines after the last job are not read, starting with \"NEWS.BBS\""},
                    {}},
        FindingCase{"EndByteInTheJobFile",
                    Screens,
                    "1\r\nMENU.BBS\r\nMENU.OUT\r\nNN\x1aNN\r\n",
                    {"job 1's letters line (line 4) holds a 0x1A"},
                    {}},
        FindingCase{"BlankAtTheEndOfAName",
                    Screens,
                    "1\r\nMENU.BBS\r\nMENU.OUT \r\nNNNNN\r\n",
                    {"job 1's destination \"MENU.OUT \" ends with a blank or a tab"},
                    {}},
        FindingCase{"BackslashInAName",
                    Screens,
                    "1\r\nMENU.BBS\r\nOUT\\MENU.OUT\r\nNNNNN\r\n",
                    {"job 1's destination \"OUT\\x5CMENU.OUT\" holds a \\"},
                    {}},
        FindingCase{"TwoJobsWriteOneFile",
                    Screens,
                    "2\r\nMENU.BBS\r\nBOTH.OUT\r\nNNNNN\r\nNEWS.BBS\r\nBOTH.OUT\r\nNNNNN\r\n",
                    {"job 1 and job 2 both write \"BOTH.OUT\", and no job reads it in between"},
                    {}},
        FindingCase{"ReadBeforeALaterJobWritesIt",
                    Screens,
                    "2\r\nMENU.OUT\r\nMENU.TWO\r\nNNNNN\r\nMENU.BBS\r\nMENU.OUT\r\nNNNNN\r\n",
                    {"job 1's source \"MENU.OUT\" is job 2's destination: job 1 reads it before "
                     "job 2 writes it"},
                    {}},
        FindingCase{"ScreenWithHardLinksInPlace",
                    [](const TempFolder& folder) {
                      Screens(folder);
                      std::filesystem::create_hard_link(folder / "MENU.BBS", folder / "MENU.LNK");
                    },
                    "1\r\nMENU.BBS\r\nMENU.BBS\r\nNNNNN\r\n",
                    {"job 1's screen \"MENU.BBS\" has 2 names (hard links)"},
                    {}},
        FindingCase{"LooksLikeAProgram",
                    [](const TempFolder& folder) {
                      folder.Write("PROG.EXE", "MZ" + std::string(300, 'x'));
                    },
                    "1\r\nPROG.EXE\r\nPROG.OUT\r\nNNNNN\r\n",
                    {"job 1's source \"PROG.EXE\" starts like a program (\"MZ\")"},
                    {},
                    {"has no end marker"}},
        FindingCase{
            "ManyNulBytes",
            [](const TempFolder& folder) { folder.Write("DATA.BIN", std::string(300, '\0')); },
            "1\r\nDATA.BIN\r\nDATA.OUT\r\nNNNNN\r\n",
            {"job 1's source \"DATA.BIN\" holds many NUL bytes"},
            {},
            {"has no end marker"}},
        FindingCase{"SecondRunWouldChangeIt",
                    [](const TempFolder& folder) { folder.Write("MENU.BBS", "0123456789"); },
                    "1\r\nMENU.BBS\r\nMENU.BBS\r\nYYYYN\r\n",
                    {"job 1 converts \"MENU.BBS\" in place, and a second run would change it "
                     "again (17 bytes, then 20)"},
                    {}},
        // Information only.
        FindingCase{"TextScreenWithoutAnEndMarker",
                    [](const TempFolder& folder) {
                      folder.Write("ART.ANS", std::string(500, 'a') + "\x1b[0m\r\n");
                    },
                    "1\r\nART.ANS\r\nART.OUT\r\nNNNNN\r\n",
                    {},
                    {"job 1's source \"ART.ANS\" has no end marker 0x13 0x10: the whole file is "
                     "copied."},
                    {"it may not be a screen"}},
        FindingCase{"JobReadsAnEarlierJobsDestination",
                    Screens,
                    "2\r\nMENU.BBS\r\nMENU.OUT\r\nNNNNN\r\nMENU.OUT\r\nMENU.TWO\r\nNNNYN\r\n",
                    {},
                    {"job 2's source \"MENU.OUT\" is job 1's destination: job 2 reads what job 1 "
                     "wrote; order matters."}}),
    [](const auto& tested) { return std::string(tested.param.name); });

} // namespace
} // namespace qn::testing
