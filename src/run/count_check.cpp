#include "run/count_check.h"

#include "io/stop.h"
#include "run/check_words.h"
#include "run/job_file.h"

namespace qn {

namespace {} // namespace

CountCheck CheckCount(TextReader& reader, JobFileReading& reading) {
  CountCheck check;
  CheckFindings& findings = check.findings;
  SkippedLine rest;
  std::size_t linesBefore = 0;
  std::size_t tokenLength = 0;
  const std::optional<std::string> token =
      ReadCountToken(reader, &rest, &linesBefore, &tokenLength);
  const std::string where = " (" + LineWords(linesBefore + 1) + ")";
  reading.line = linesBefore + 1 + LinesOf(rest);
  NoteEndByte(findings, reading, rest, "the count's line",
              "every job after it reads as empty fields");
  if (!token) {
    if (!reader.Exhausted()) {
      findings.Warn("a 0x1A before the count ends the job file for the run: it reads no count");
    }
    findings.Say("Job count: none (the file holds no count), so no job");
    check.convertsNothing = "the job file holds no count";
    return check;
  }
  // The token is already cut here, tokenLength is not; warning before the conversion tells of the
  // cut even when the value is then refused.
  if (tokenLength > CountTokenLength) {
    findings.Warn("the job count is cut at " + std::to_string(CountTokenLength) +
                  " characters: the run reads " + Quoted(*token) + " of " +
                  std::to_string(tokenLength));
  }
  JobCount count;
  try {
    count = CountOfToken(token);
  } catch (const Stop& failure) {
    findings.Say("Job count: " + Quoted(*token) + where + " does not fit in 16 bits");
    check.stop = failure;
    return check;
  }
  // A token that is no number comes back with its error held back, not thrown, so the catch above
  // does not see it.
  if (count.heldBackError != 0) {
    findings.Say("Job count: " + Quoted(*token) + where + " is not a number, so no job");
    // A byte-order mark or UTF-16 is a trap of the editor, not a typo: the
    // file looks right in it.
    if (token->starts_with("\xEF\xBB\xBF") || token->starts_with("\xFF\xFE") ||
        token->starts_with("\xFE\xFF")) {
      findings.Warn(count.heldBackReason);
    }
    check.stop = Stop{Stop::Kind::Report, count.heldBackError, FailurePlace::JobCountNotNumber, 0,
                      count.heldBackReason};
    return check;
  }
  findings.Say("Job count: " + std::to_string(count.count) + where);
  try {
    RequireRoomForJobs(count);
  } catch (const Stop& failure) {
    check.stop = failure;
    return check;
  }
  // Neither case is a stop: -3 gives "the job count -3 is below 1", 0 gives "the job count 0 asks
  // for no job".
  if (count.count <= 0) {
    check.convertsNothing = "the job count " + std::to_string(count.count) +
                            (count.count < 0 ? " is below 1" : " asks for no job");
    return check;
  }
  check.jobs = count.count;
  return check;
}

} // namespace qn
