#include "run/screen_check.h"

#include <optional>
#include <string>
#include <sys/stat.h>
#include <utility>

#include "run/check_words.h"
#include "run/screen_forecast.h"

namespace qn {

ScreenCheck CheckScreen(const ScreenJob& job, const JobPlan& plan, int number,
                        const FileSystemView& view) {
  ScreenCheck check;
  CheckFindings& findings = check.findings;
  std::optional<FoundBytes> bytes = view.ReadFound(plan.source);
  const std::optional<ScreenForecast> forecast =
      bytes ? ForecastScreen(std::move(*bytes), job.OptionLetters, plan.inPlace) : std::nullopt;
  if (!forecast) {
    const bool regular = plan.source.file && S_ISREG(plan.source.file->status.st_mode);
    findings.Say(!regular ? "  screen:      not read: a FIFO or a device gives its bytes once, "
                            "to the run"
                 : plan.source.writtenBy > 0
                     ? "  screen:      not foreseen: " + JobInWords(plan.source.writtenBy) +
                           " writes it from what the check could not read"
                     : std::string("  screen:      could not be read by the check"));
    return check;
  }
  findings.Say("  screen:      " + ForecastInWords(*forecast));
  const std::string whose = JobInWords(number) + "'s source " + Quoted(job.SourceName);
  const bool looksLikeText = forecast->executableHeader.empty() && !forecast->manyNulBytes;
  // Most screens end with the file: only said, since the screen's line
  // already tells where the copy ends.
  if (forecast->end == ScreenForecast::End::EndOfFile && looksLikeText) {
    findings.Note(whose + " has no end marker 0x13 0x10: the whole file is copied");
  }
  if (!forecast->executableHeader.empty()) {
    findings.Warn(whose + " starts like a program (\"" + std::string(forecast->executableHeader) +
                  "\"): it does not look like a screen");
  } else if (forecast->manyNulBytes) {
    findings.Warn(whose + " holds many NUL bytes: it does not look like a screen");
  }
  if (forecast->secondRunChanges) {
    findings.Warn(JobInWords(number) + " converts " + Quoted(job.DestName) +
                  " in place, and a second run would change it again (" +
                  std::to_string(forecast->destinationBytes) + " bytes, then " +
                  std::to_string(*forecast->secondRunBytes) +
                  "): the last block keeps the codes the letters add; run such a job once");
  }
  check.written = {forecast->destinationBytes, forecast->result};
  return check;
}

} // namespace qn
