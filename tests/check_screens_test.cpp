/*
 * Holds the forecasts of --check against what a run then writes, on random screens of up to 700
 * bytes. A small reference reader works out from the bytes alone where a copy ends and how many
 * codes it drops, while the sizes come from the output of a real run. The fixture writes the job
 * file during the check and the run reuses it, so the check has to come first in each round. A
 * second test runs the same job twice in place and holds the cause the check names against both
 * results.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "program_runner.h"
#include "temp_folder.h"

namespace qn::testing {
namespace {

// Where the copy of a screen ends, worked out byte by byte from the rules.
struct ReferenceEnd {
  std::size_t codesDropped = 0;
  std::string words; // as the check says it
  // The first 0x13 that ends a filtered block with 0x10 after it, which is
  // no marker to the run.
  std::optional<std::size_t> splitMarker;
};

// Reads in blocks of 128 bytes. A block with more after it is filtered and ends the copy only at a
// 0x13 0x10 inside it; the last block keeps its codes and ends at the first 0x13.
ReferenceEnd ReferenceEndOf(const std::string& source) {
  ReferenceEnd end;
  std::size_t block = 0; // start of the block being read
  // A block is the last when the source stops behind it or the next one would begin with 0x1A; a
  // 0x1A elsewhere in a block is ordinary.
  const auto atEnd = [&](std::size_t next) {
    return next >= source.size() || source[next] == '\x1a';
  };
  const auto byte = [&](std::size_t at) {
    return at < source.size() ? static_cast<unsigned char>(source[at])
                              : static_cast<unsigned char>(0x1A);
  };
  while (!atEnd(block + 128)) {
    for (std::size_t p = block; p < block + 128; ++p) {
      if (byte(p) == 0x13 && p + 1 < block + 128 && byte(p + 1) == 0x10) {
        end.words = "at the end marker at offset " + std::to_string(p);
        return end;
      }
      const unsigned char b = byte(p);
      end.codesDropped += b == 0x02 || b == 0x03 || b == 0x0C ? 1 : 0;
    }
    // Only the first split pair is kept. The copy goes on past it, so this does not return.
    if (!end.splitMarker && byte(block + 127) == 0x13 && block + 128 < source.size() &&
        byte(block + 128) == 0x10) {
      end.splitMarker = block + 127;
    }
    block += 128;
  }
  // Bytes the last block really holds: a source of 300 plain bytes leaves block at 256 and 44
  // here; an empty source leaves 0.
  const std::size_t real =
      std::min<std::size_t>(source.size() - std::min(source.size(), block), 128);
  for (std::size_t p = block; p < block + real; ++p) {
    if (byte(p) == 0x13) {
      const bool marker = p + 1 < block + real && byte(p + 1) == 0x10;
      end.words = (marker ? "at the end marker at offset "
                          : "at the first 0x13 of the last block, at offset ") +
                  std::to_string(p);
      return end;
    }
  }
  // Bytes left behind the last block mean that a 0x1A stopped the reading: with block at 128 it is
  // block 2 and offset 256.
  if (block + 128 < source.size()) {
    end.words = "at the 0x1A after block " + std::to_string(block / 128 + 1) + " (offset " +
                std::to_string(block + 128) + ")";
  } else {
    end.words = "with the file, which holds no end marker";
  }
  return end;
}

// Screens of a few blocks, made of the bytes the rules care about.
std::string RandomScreen(std::mt19937& random) {
  static constexpr std::array<char, 12> Bytes = {'a',  'b',  'c',  'd',  ' ',  '\r',
                                                 '\n', 0x02, 0x03, 0x0C, 0x13, 0x10};
  std::uniform_int_distribution<std::size_t> length(0, 700);
  std::uniform_int_distribution<std::size_t> pick(0, Bytes.size() - 1);
  std::uniform_int_distribution<int> rare(0, 400);
  std::string screen(length(random), 'a');
  // The table holds no 0x1A, so one falls only on offsets 128, 256 and so on.
  for (std::size_t at = 0; at < screen.size(); ++at) {
    // A 0x1A now and then, most of all where a block ends.
    screen[at] = at % 128 == 0 && at > 0 && rare(random) < 40 ? '\x1a' : Bytes[pick(random)];
  }
  // Now and then a marker that a block edge splits.
  for (std::size_t edge = 128; edge < screen.size(); edge += 128) {
    // Overwrites what the first loop put there, a 0x1A included.
    if (rare(random) < 40) {
      screen[edge - 1] = 0x13;
      screen[edge] = 0x10;
    }
  }
  return screen;
}

std::string RandomLetters(std::mt19937& random) {
  std::uniform_int_distribution<int> coin(0, 1);
  std::string letters;
  for (int i = 0; i < 4; ++i) {
    letters.push_back(coin(random) != 0 ? 'Y' : 'N');
  }
  // Letter 5 stays N, so the job does not delete its source.
  return letters + "N";
}

class ScreenForecast : public ::testing::Test {
protected:
  ProgramResult Check(const std::string& source, const std::string& dest,
                      const std::string& letters) {
    WriteOneJob(folder, source, dest, letters);
    return RunProgram(folder.Path(), {"--check", "jobs.cfg"});
  }
  // Plays the jobs.cfg that the last Check wrote.
  int Run() { return RunProgram(folder.Path(), {"jobs.cfg"}).exitStatus; }
  TempFolder folder;
};

TEST_F(ScreenForecast, SaysWhatTheRunThenWrites) {
  std::mt19937 random(20261222);
  int splitMarkers = 0;
  for (int round = 0; round < 60; ++round) {
    const std::string screen = RandomScreen(random);
    const std::string letters = RandomLetters(random);
    folder.Write("SRC.BBS", screen);
    const ProgramResult check = Check("SRC.BBS", "OUT.BBS", letters);
    ASSERT_EQ(Run(), 0);
    // The sizes are measured on this file; the codes and the end come from the reference.
    const std::string written = folder.Read("OUT.BBS");
    const ReferenceEnd end = ReferenceEndOf(screen);
    const std::string said =
        "  screen:      " + std::to_string(screen.size()) +
        (screen.size() == 1 ? " byte" : " bytes") + " become " + std::to_string(written.size()) +
        (written.size() == 1 ? " byte" : " bytes") + ", " + std::to_string(end.codesDropped) +
        (end.codesDropped == 1 ? " code" : " codes") + " dropped; the copy ends " + end.words +
        "\n";
    EXPECT_NE(check.output.find(said), std::string::npos)
        << "round " << round << " letters " << letters << "\n"
        << said << check.output;
    const bool noMarkerNoted =
        check.output.find("\nNote: job 1's source \"SRC.BBS\" has no end marker") !=
        std::string::npos;
    // A split marker is warned of in place of the note, so the note is due only without one.
    EXPECT_EQ(noMarkerNoted,
              end.words == "with the file, which holds no end marker" && !end.splitMarker)
        << check.output;
    const std::string split = "\nWarning: job 1's source \"SRC.BBS\" holds 0x13 0x10 across a "
                              "block edge at offset ";
    if (end.splitMarker) {
      // The blank after the number keeps offset 127 from matching a longer number.
      EXPECT_NE(check.output.find(split + std::to_string(*end.splitMarker) + " "),
                std::string::npos)
          << check.output;
    } else {
      EXPECT_EQ(check.output.find(split), std::string::npos) << check.output;
    }
    splitMarkers += end.splitMarker ? 1 : 0;
    EXPECT_EQ(check.output.find("Warning: job 1's source \"SRC.BBS\" has no end marker"),
              std::string::npos)
        << check.output;
    // Otherwise the next round's check would find an existing destination.
    std::filesystem::remove(folder / "OUT.BBS");
  }
  EXPECT_GT(splitMarkers, 0) << "no screen held a marker across a block edge";
}

std::size_t StrippedCodesIn(const std::string& bytes) {
  return static_cast<std::size_t>(std::count_if(
      bytes.begin(), bytes.end(), [](char c) { return c == 0x02 || c == 0x03 || c == 0x0C; }));
}

// Reads the number directly behind the words: "block edge at offset 127, where" gives 127. Without
// the words it gives 0.
std::uint64_t OffsetAfter(const std::string& text, const std::string& words) {
  const std::size_t at = text.find(words);
  return at == std::string::npos ? 0 : std::stoull(text.substr(at + words.size()));
}

// The cause the check names holds for what the two runs wrote.
void ExpectTheCauseHolds(const std::string& cause, const std::string& letters,
                         const std::string& once, const std::string& twice) {
  // The codes a run puts first, in the order of letters 1 to 3: "YNYNN" gives 0x0C 0x02.
  std::string leading;
  for (const auto& [position, code] : {std::pair{0, '\x0c'}, {1, '\x03'}, {2, '\x02'}}) {
    if (letters[position] == 'Y') {
      leading.push_back(code);
    }
  }
  const std::size_t added = letters[3] == 'Y' ? 4 : 0;
  if (cause == "the last block keeps the codes the letters add") {
    EXPECT_FALSE(leading.empty());
    EXPECT_TRUE(twice.starts_with(leading + leading));
  } else if (cause.starts_with(
                 "the last block keeps its codes, and a second run's filter drops ")) {
    const std::uint64_t codes = OffsetAfter(cause, "filter drops ");
    EXPECT_GT(codes, 0U);
    EXPECT_EQ(StrippedCodesIn(once) - StrippedCodesIn(twice), codes);
    // Equal differences show that nothing but those codes went: 168 - 158 = 10.
    EXPECT_EQ(once.size() - twice.size(), codes);
  } else if (cause.starts_with("the end marker that letter 4 adds lands across a block edge")) {
    const std::uint64_t at = OffsetAfter(cause, "block edge at offset ");
    EXPECT_EQ(added, 4U);
    // The added 0x13 0x10 CR LF are the last four bytes: in a result of 131 bytes the 0x13 is at
    // 127.
    EXPECT_EQ(at, once.size() - 4);
    EXPECT_EQ(at % 128, 127U);
    EXPECT_EQ(twice.size(), once.size() + 4);
  } else if (cause.starts_with("a second run's copy ends earlier, ")) {
    const std::uint64_t at = OffsetAfter(cause, "offset ");
    // Has to hold before once[at] is read, and rules out the marker that letter 4 added itself.
    ASSERT_LT(at, once.size() - added);
    EXPECT_TRUE(once[at] == 0x13 || once[at] == 0x1A) << at;
    // At most the bytes before the new end survive, plus what the letters add again.
    EXPECT_LE(twice.size(), at + leading.size() + added);
  } else {
    ADD_FAILURE() << "a cause the test does not know: " << cause;
  }
}

// A second in-place run of the same job changes a screen again exactly when
// the check warns of it (a one-block screen keeps the leading codes the
// letters add, and gets them again), and for the cause the check names.
TEST_F(ScreenForecast, WarnsOfASecondInPlaceRunExactlyWhenItChangesTheScreen) {
  std::mt19937 random(1222);
  int warned = 0;
  std::set<std::string> causes;
  for (int round = 0; round < 40; ++round) {
    // Round 0 is sure to change again: 10 + 3 + 4 = 17 bytes, then 20.
    const std::string screen = round == 0 ? std::string(10, 'm') : RandomScreen(random);
    const std::string letters = round == 0 ? "YYYYN" : RandomLetters(random);
    folder.Write("MENU.BBS", screen);
    const ProgramResult check = Check("MENU.BBS", "MENU.BBS", letters);
    ASSERT_EQ(Run(), 0);
    const std::string once = folder.Read("MENU.BBS");
    ASSERT_EQ(Run(), 0);
    const std::string twice = folder.Read("MENU.BBS");
    const std::string again = "a second run would change it again (" + std::to_string(once.size()) +
                              " bytes, then " + std::to_string(twice.size()) + "): ";
    const std::size_t warning = check.output.find(again);
    // Both ways: a warning without a change fails, and so does a change without a warning.
    EXPECT_EQ(warning != std::string::npos, twice != once)
        << "round " << round << " letters " << letters << "\n"
        << check.output;
    if (warning != std::string::npos) {
      const std::size_t from = warning + again.size();
      const std::string cause =
          check.output.substr(from, check.output.find("; run such a job once", from) - from);
      SCOPED_TRACE("round " + std::to_string(round) + " letters " + letters + ": " + cause);
      ExpectTheCauseHolds(cause, letters, once, twice);
      // Thirty characters tell the causes apart and leave out their offsets and counts.
      causes.insert(cause.substr(0, 30));
      ++warned;
    }
  }
  // The measured trap: ten bytes with YYYYN grow by three at each run.
  EXPECT_GT(warned, 0);
  EXPECT_GT(causes.size(), 1U) << "the screens showed one cause only";
}

TEST_F(ScreenForecast, NamesTheTrapsOfWhatIsNotAScreen) {
  struct TrapCase {
    std::string bytes;
    std::string warning;
  };
  for (const TrapCase& c : {
           // The 0x7F stands in a literal of its own, as the E would be read as a further
           // hexadecimal digit.
           TrapCase{"MZ" + std::string(200, 'x') + "\x13\x10", "starts like a program (\"MZ\")"},
           TrapCase{"\x7F"
                    "ELF" +
                        std::string(200, 'x'),
                    "starts like a program (\"\\x7FELF\")"},
           TrapCase{std::string(300, '\0') + "\x13\x10", "holds many NUL bytes"},
       }) {
    folder.Write("SRC.BBS", c.bytes);
    const ProgramResult check = Check("SRC.BBS", "OUT.BBS", "NNNNN");
    EXPECT_NE(check.output.find(c.warning), std::string::npos) << check.output;
  }
  // Nothing writes to this FIFO, so a check that read from it could wait without end.
  ASSERT_EQ(::mkfifo((folder / "PIPE.BBS").c_str(), 0644), 0);
  const ProgramResult fifo = Check("PIPE.BBS", "OUT.BBS", "NNNNN");
  EXPECT_NE(fifo.output.find("  screen:      not read: a FIFO or a device"), std::string::npos)
      << fifo.output;
}

} // namespace
} // namespace qn::testing
