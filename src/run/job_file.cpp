#include "run/job_file.h"

#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "io/stop.h"
#include "run/check_words.h"
#include "run/count_token.h"

namespace qn {

namespace {

bool IsBlankByte(unsigned char byte) {
  return byte <= 0x20;
}

// In a UTF-16 file the bytes FF FE 33 00 give the token FF FE 33: the 00 counts as blank and ends
// it, but the mark in front is still there to tell the file by.
std::string NotANumberInWords(const std::string& token) {
  if (token.starts_with("\xEF\xBB\xBF")) {
    return "the job file starts with a UTF-8 byte-order mark, which the run reads as part of "
           "the count: save it without one";
  }
  if (token.starts_with("\xFF\xFE") || token.starts_with("\xFE\xFF")) {
    return "the job file is UTF-16 text, which the run reads byte by byte: save it as plain "
           "ASCII text";
  }
  return Quoted(token) + " is not a number";
}

} // namespace

std::optional<std::string> ReadCountToken(TextReader& jobFile, SkippedLine* rest,
                                          std::size_t* linesBefore, std::size_t* tokenLength) {
  std::size_t lines = 0;
  unsigned char previous = 0;
  while (!jobFile.AtEnd() && IsBlankByte(jobFile.PeekByte())) {
    const unsigned char byte = jobFile.ReadByte();
    // A CR LF pair counts once, at its CR, so CR LF CR LF before the token gives 2 lines.
    const bool endsALine =
        IsLineEndByte(byte) && !(previous == CarriageReturnByte && byte == LineFeedByte);
    lines += endsALine ? 1 : 0;
    previous = byte;
  }
  if (linesBefore != nullptr) {
    *linesBefore = lines;
  }
  if (jobFile.AtEnd()) {
    return std::nullopt;
  }

  std::string token;
  std::size_t length = 0;
  while (!IsBlankByte(jobFile.PeekByte())) {
    const unsigned char byte = jobFile.ReadByte();
    // Bytes past the limit are still read and counted, so that the whole token is passed: 40 bytes
    // give a token of 32 and a length of 40.
    if (token.size() < CountTokenLength) {
      token.push_back(static_cast<char>(byte));
    }
    ++length;
  }
  if (tokenLength != nullptr) {
    *tokenLength = length;
  }
  SkippedLine skipped = jobFile.SkipLine();
  if (rest != nullptr) {
    *rest = std::move(skipped);
  }
  return token;
}

JobCount CountOfToken(const std::optional<std::string>& token) {
  if (!token) {
    return {.none = true};
  }
  const std::optional<std::int64_t> value = ParseCountToken(*token);
  if (!value) {
    return {.heldBackError = InvalidNumericFormat, .heldBackReason = NotANumberInWords(*token)};
  }
  // 40000 stops the run here; 20 fits and is left to RequireRoomForJobs, and -1 passes both.
  if (*value < std::numeric_limits<std::int16_t>::min() ||
      *value > std::numeric_limits<std::int16_t>::max()) {
    throw Stop{Stop::Kind::Report, RangeCheckError, FailurePlace::JobCountOutOfRange, 0,
               Quoted(*token) + " does not fit in 16 bits"};
  }
  return {.count = static_cast<std::int16_t>(*value)};
}

void RequireRoomForJobs(const JobCount& count) {
  if (count.count > MaxJobs) {
    throw Stop{Stop::Kind::Report, RangeCheckError, FailurePlace::JobCountAboveTable, 0,
               std::to_string(count.count) + " is above " + std::to_string(MaxJobs) +
                   ", the most jobs a run holds"};
  }
}

JobCount ReadJobCount(TextReader& jobFile) {
  return CountOfToken(ReadCountToken(jobFile));
}

void ReadJob(TextReader& jobFile, ScreenJob& slot, JobLineRests* rests) {
  JobLineRests passed;
  // Each SkipLine is needed even when rests is null: without it the next field would start in what
  // is left of this line.
  slot.SourceName = jobFile.ReadLine(MaxNameLength);
  passed.source = jobFile.SkipLine();
  slot.DestName = jobFile.ReadLine(MaxNameLength);
  passed.dest = jobFile.SkipLine();
  slot.OptionLetters = jobFile.ReadLine(MaxOptionLetters);
  passed.letters = jobFile.SkipLine();
  if (rests != nullptr) {
    *rests = std::move(passed);
  }
}

JobsReadAhead ReadTheJobsAhead(TextReader& jobFile, const JobCount& count,
                               std::span<ScreenJob> table) {
  JobsReadAhead read;
  for (; read.jobs < count.count && std::cmp_less(read.jobs, table.size()); ++read.jobs) {
    try {
      ReadJob(jobFile, table[static_cast<std::size_t>(read.jobs)]);
    } catch (const Stop& failure) {
      read.failure = failure;
      break;
    }
  }
  return read;
}

} // namespace qn
