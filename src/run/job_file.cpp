#include "run/job_file.h"

#include <limits>
#include <optional>
#include <string>

#include "io/error_numbers.h"
#include "io/fatal_report.h"
#include "run/count_token.h"

namespace qn {

namespace {

constexpr std::size_t CountTokenLength = 32;

bool IsBlankByte(unsigned char byte) {
  return byte <= 0x20;
}

} // namespace

JobCount ReadJobCount(TextReader& jobFile) {
  while (!jobFile.AtEnd() && IsBlankByte(jobFile.PeekByte())) {
    jobFile.ReadByte();
  }
  if (jobFile.AtEnd()) {
    return {};
  }

  std::string token;
  while (!IsBlankByte(jobFile.PeekByte())) {
    const unsigned char byte = jobFile.ReadByte();
    if (token.size() < CountTokenLength) {
      token.push_back(static_cast<char>(byte));
    }
  }
  jobFile.SkipLine();

  const std::optional<std::int64_t> value = ParseCountToken(token);
  if (!value) {
    return {0, InvalidNumericFormat};
  }
  if (*value < std::numeric_limits<std::int16_t>::min() ||
      *value > std::numeric_limits<std::int16_t>::max()) {
    FatalReport(RangeCheckError, FailurePlace::JobCountOutOfRange);
  }
  return {static_cast<std::int16_t>(*value), 0};
}

void ReadJob(TextReader& jobFile, ScreenJob& slot) {
  slot.SourceName = jobFile.ReadLine(MaxNameLength);
  jobFile.SkipLine();
  slot.DestName = jobFile.ReadLine(MaxNameLength);
  jobFile.SkipLine();
  slot.OptionLetters = jobFile.ReadLine(MaxOptionLetters);
  jobFile.SkipLine();
}

} // namespace qn
