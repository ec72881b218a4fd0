#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "convert/screen_job.h"
#include "io/stop.h"
#include "io/text_reader.h"

namespace qn {

// The most jobs the run's table holds.
inline constexpr int MaxJobs = 10;
// The count is read from the first bytes of its token, no more.
inline constexpr std::size_t CountTokenLength = 32;

struct JobCount {
  std::int16_t count = 0;
  // The file holds no count at all: it is empty or blank, or a 0x1A ends it
  // first. Such a run converts nothing, as one with a count of 0 does.
  bool none = false;
  // An error that the run reports only when it draws its closing box, and
  // why, in words.
  int heldBackError = 0;
  std::string heldBackReason{};
};

// What a job's lines held beyond their fields' limits, which the run never
// sees; empty where nothing was cut.
struct JobLineRests {
  SkippedLine source;
  SkippedLine dest;
  SkippedLine letters;
};

// Reads the job count from the first line that holds a non-blank byte. A
// token that is not a number reads as 0 and is held back as error 106; a
// number that does not fit in 16 bits ends the run with error 201.
JobCount ReadJobCount(TextReader& jobFile);

// The two halves of ReadJobCount: the token (its first 32 bytes; nothing
// when the file ends first), and what it counts.
// What the count's line held after the token goes to rest, and how many
// lines (as an editor counts them) came before the token to linesBefore,
// and how long the whole token was to tokenLength, if asked.
std::optional<std::string> ReadCountToken(TextReader& jobFile, SkippedLine* rest = nullptr,
                                          std::size_t* linesBefore = nullptr,
                                          std::size_t* tokenLength = nullptr);
JobCount CountOfToken(const std::optional<std::string>& token);

// Ends the run with error 201 when the count is more than the table holds:
// asked before any job, so that such a count converts nothing rather than
// part of the list.
void RequireRoomForJobs(const JobCount& count);

// Fills the slot from the next three lines: source, destination and option
// letters, each cut to its field's length.
void ReadJob(TextReader& jobFile, ScreenJob& slot, JobLineRests* rests = nullptr);

// Every job of the count read into the table before the first is converted,
// so that the run knows all their names (under --backup, whose backups take
// none of them). A failure to read the job file is kept, for the run to meet
// at the job it was reading, as a run that reads each job as it comes does.
struct JobsReadAhead {
  int jobs = 0;
  std::optional<Stop> failure;
};
JobsReadAhead ReadTheJobsAhead(TextReader& jobFile, const JobCount& count,
                               std::span<ScreenJob> table);

} // namespace qn
