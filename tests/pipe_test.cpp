/*
 * Runs the real program on the same screen from file to file, from a pipe and into a pipe, and
 * compares each result with ReferenceFilter.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "program_runner.h"
#include "reference_filter.h"
#include "temp_folder.h"

namespace qn::testing {
namespace {

// A regular file is read and written in large chunks, a pipe in chunks of
// 128 bytes; the bytes must not tell the two apart.
class PipesAndFiles : public ::testing::Test {
protected:
  // Writes a job file with one job and runs the program on it, through the wrapper command if one
  // is given. A failed run is reported here, and the caller still goes on to compare the bytes.
  std::string Convert(const std::string& source, const std::string& dest,
                      const std::vector<std::string>& wrapper) {
    WriteOneJob(folder, source, dest, "NNNNN");
    const ProgramResult result = RunProgram(folder.Path(), {"jobs.cfg"}, wrapper);
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    return result.output;
  }
  TempFolder folder;
};

TEST_F(PipesAndFiles, GiveTheSameBytes) {
  std::mt19937 random(1282);
  const unsigned char special[] = {0x02, 0x03, 0x0C, 0x13, 0x10, 0x1A};
  for (int round = 0; round < 24; ++round) {
    // Small screens, and screens that reach past one and two large chunks.
    const std::size_t sizes[] = {random() % 2000, 65536 - 200 + random() % 400,
                                 131072 + random() % 3000};
    // The rounds take the three sizes in turn, eight rounds each.
    std::vector<unsigned char> screen(sizes[round % 3]);
    const std::size_t spread = 50 + random() % 4000;
    for (unsigned char& byte : screen) {
      byte = random() % spread == 0 ? special[random() % 6]
                                    : static_cast<unsigned char>('a' + random() % 26);
    }
    folder.Write("SCREEN", std::string(screen.begin(), screen.end()));
    const std::vector<unsigned char> reference = ReferenceFilter(screen);
    const std::string expected(reference.begin(), reference.end());
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(screen.size()) +
                 " bytes");

    Convert("SCREEN", "FILE.OUT", {});
    EXPECT_EQ(folder.Read("FILE.OUT"), expected);
    // The last "sh" becomes $0 of the script, so "$@" is the program with its arguments.
    Convert("/dev/stdin", "FROM_PIPE.OUT", {"sh", "-c", "cat SCREEN | \"$@\"", "sh"});
    EXPECT_EQ(folder.Read("FROM_PIPE.OUT"), expected);
    // The order of the redirections matters: descriptor 3 takes the pipe first, and only then does
    // standard output go to /dev/null. What the program prints therefore stays out of the
    // converted bytes.
    Convert("SCREEN", "/dev/fd/3",
            {"sh", "-c", "\"$@\" 3>&1 >/dev/null | cat > TO_PIPE.OUT", "sh"});
    EXPECT_EQ(folder.Read("TO_PIPE.OUT"), expected);
  }
}

} // namespace
} // namespace qn::testing
