#include "run/job_check.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <vector>

#include "convert/job_plan.h"
#include "convert/option_letters.h"
#include "convert/status_line.h"
#include "io/error_numbers.h"
#include "io/fatal_report.h"
#include "io/file_streams.h"
#include "io/text_reader.h"
#include "run/check_words.h"
#include "run/earlier_jobs_view.h"
#include "run/job_file.h"
#include "run/run_jobs.h"
#include "run/screen_forecast.h"

namespace qn {

namespace {

std::optional<std::string> StrangeLetters(std::string_view letters) {
  std::string strange;
  for (const char c : letters) {
    if (!IsOptionLetter(c)) {
      strange.push_back(c);
    }
  }
  if (strange.empty()) {
    return std::nullopt;
  }
  return strange;
}

// How a run ends before converting every job, exactly as it says it.
struct ForeseenStop {
  int job = 0; // 0: before the first job
  std::string message;
  int exitStatus = 0;
  std::string reason;
};

ForeseenStop FatalStop(int job, int errorNumber, FailurePlace place, std::string reason) {
  std::string report = FatalReportText(FatalFailure{errorNumber, place});
  report.erase(report.find_last_not_of("\r\n") + 1);
  return {job, std::move(report), errorNumber, std::move(reason)};
}

ForeseenStop StopOfPlan(int job, const std::string& sourceName, const JobStop& planned) {
  if (planned.kind == JobStop::Kind::SourceNotOpened) {
    return {job, MissingSourceMessage(sourceName), planned.errorNumber, planned.reason};
  }
  return FatalStop(job, planned.errorNumber, planned.place, planned.reason);
}

struct CheckState {
  std::string& out;
  std::vector<std::string> warnings;
  std::optional<ForeseenStop> stop;
  // Why the run converts nothing although it goes through; empty if it
  // converts something.
  std::string convertsNothing;
  AfterEachJob afterEachJob;
  // The line of the job file that the next field starts on, as an editor
  // counts lines.
  std::size_t line = 1;
  bool endByteNoted = false;

  void Warn(std::string warning) {
    if (std::find(warnings.begin(), warnings.end(), warning) == warnings.end()) {
      warnings.push_back(std::move(warning));
    }
  }
};

// Line 0 stands for a field read where the text had ended already.
std::string LineWords(std::size_t line) {
  return line == 0 ? "after the last line" : "line " + std::to_string(line);
}

// The field was read where nothing was left of the file.
bool ReadPastTheEnd(std::string_view field, const SkippedLine& rest) {
  return field.empty() && rest.length == 0 && !rest.endedAtCarriageReturn && !rest.stoppedAtEndByte;
}

void NoteCut(CheckState& state, int job, const char* field, const std::string& kept,
             const SkippedLine& rest, std::size_t limit) {
  if (rest.length == 0) {
    return;
  }
  const bool whole = rest.start.size() == rest.length;
  state.Warn(
      JobInWords(job) + "'s " + field + " line is cut at " + std::to_string(limit) +
      " characters: the run uses " + Quoted(kept) + " of " + Quoted(kept + rest.start) +
      (whole ? "" : " and " + std::to_string(rest.length - rest.start.size()) + " bytes more"));
}

void NoteLineFeeds(CheckState& state, std::string_view field, const SkippedLine& rest) {
  if (rest.lineFeeds > 0 || field.find('\n') != std::string_view::npos) {
    state.Warn("the file's lines end in LF alone, so a line runs on to the next CR and the "
               "fields after it read wrongly or empty; save it with CR LF line ends");
  }
}

// A 0x1A is the end of a text file for the run: nothing after it is read.
void NoteEndByte(CheckState& state, const SkippedLine& rest, const std::string& where,
                 const std::string& whatItCuts) {
  if (!rest.stoppedAtEndByte || state.endByteNoted) {
    return;
  }
  state.endByteNoted = true;
  state.Warn(where + " holds a 0x1A, where the run's reading of the job file ends: " + whatItCuts);
}

// Traps that the run takes as they stand but a sysop would not mean.
void NoteNameTraps(CheckState& state, int job, const char* field, const std::string& name) {
  const std::string whose = JobInWords(job) + "'s " + field + " " + Quoted(name);
  if (name.find('\\') != std::string::npos) {
    state.Warn(whose + " holds a \\, used as it stands: not a folder separator here");
  }
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  if (!name.empty() && (blank(name.front()) || blank(name.back()))) {
    state.Warn(whose + " " + (blank(name.front()) ? "begins" : "ends") +
               " with a blank or a tab, which is part of the name");
  }
}

std::string CountNotANumber(const std::string& token) {
  if (token.starts_with("\xEF\xBB\xBF")) {
    return "the job file starts with a UTF-8 byte-order mark, which the run reads as part of "
           "the count: save it without one";
  }
  if (token.starts_with("\xFF\xFE") || token.starts_with("\xFE\xFF")) {
    return "the job file is UTF-16 text, which the run reads byte by byte: save it as plain "
           "ASCII text";
  }
  return "the job count " + Quoted(token) + " is not a number";
}

// The count line, and how the count alone ends the run or empties it.
int CheckCount(TextReader& reader, CheckState& state) {
  SkippedLine rest;
  std::size_t linesBefore = 0;
  const std::optional<std::string> token = ReadCountToken(reader, &rest, &linesBefore);
  const std::string where = " (" + LineWords(linesBefore + 1) + ")";
  state.line = linesBefore + 1 + rest.LinesPassed();
  NoteLineFeeds(state, "", rest);
  NoteEndByte(state, rest, "the count's line", "every job after it reads as empty fields");
  if (!token) {
    if (!reader.Exhausted()) {
      state.Warn("a 0x1A before the count ends the job file for the run: it reads no count");
    }
    state.out += "Job count: none (the file holds no count), so no job\n";
    state.convertsNothing = "the job file holds no count";
    return 0;
  }
  JobCount count;
  try {
    count = CountOfToken(token);
  } catch (const FatalFailure& failure) {
    state.out += "Job count: " + Quoted(*token) + where + " does not fit in 16 bits\n";
    state.stop = FatalStop(0, failure.errorNumber, failure.place,
                           "the job count " + Quoted(*token) + " does not fit in 16 bits");
    return 0;
  }
  if (count.heldBackError != 0) {
    state.out += "Job count: " + Quoted(*token) + where + " is not a number, so no job\n";
    state.stop =
        FatalStop(0, count.heldBackError, FailurePlace::JobCountNotNumber, CountNotANumber(*token));
    return 0;
  }
  state.out += "Job count: " + std::to_string(count.count) + where + "\n";
  try {
    RequireRoomForJobs(count);
  } catch (const FatalFailure& failure) {
    state.stop = FatalStop(0, failure.errorNumber, failure.place,
                           "a run holds at most " + std::to_string(MaxJobs) + " jobs");
    return 0;
  }
  if (count.count <= 0) {
    state.convertsNothing = "the job count " + std::to_string(count.count) +
                            (count.count < 0 ? " is below 1" : " asks for no job");
    return 0;
  }
  return count.count;
}

std::string ChangesInWords(const JobPlan& plan) {
  std::string words;
  for (const PlannedChange& change : plan.changes) {
    words += words.empty() ? "" : "; ";
    switch (change.kind) {
    case PlannedChange::Kind::Create:
      words += "creates " + Quoted(change.name);
      break;
    case PlannedChange::Kind::Overwrite:
      words += "writes over " + Quoted(change.name);
      break;
    case PlannedChange::Kind::ReplaceThroughTemporary:
      words +=
          "writes " + Quoted(plan.temporaryName) + ", then renames it over " + Quoted(change.name);
      break;
    case PlannedChange::Kind::Delete:
      words += "deletes " + Quoted(change.name);
      break;
    }
  }
  return words;
}

// Where each field of a job stands in the job file.
struct FieldLines {
  std::size_t source = 0;
  std::size_t dest = 0;
  std::size_t letters = 0;
};

bool StopsAtTheSource(const JobPlan& plan) {
  return plan.stop && plan.stop->kind == JobStop::Kind::SourceNotOpened;
}

std::string SourceInWords(const ScreenJob& job, const JobPlan& plan) {
  const std::string words = job.SourceName.empty() ? "empty" : NameInWords(plan.source);
  return StopsAtTheSource(plan) ? words + ": the run reports a missing source" : words;
}

std::string DestinationInWords(const ScreenJob& job, const JobPlan& plan) {
  if (plan.inPlace) {
    return plan.temporaryName.empty()
               ? "in place"
               : "in place through the temporary file " + Quoted(plan.temporaryName) +
                     (plan.throughLink ? " beside the file the link leads to" : "");
  }
  return job.DestName.empty() ? "empty" : NameInWords(plan.destination);
}

// Reads the screen as the run will, and warns of what it will not like.
WrittenBytes CheckScreen(const ScreenJob& job, const JobPlan& plan, int number,
                         const EarlierJobsView& view, CheckState& state) {
  std::optional<FoundBytes> bytes = view.ReadFound(plan.source);
  const std::optional<ScreenForecast> forecast =
      bytes ? ForecastScreen(std::move(*bytes), job.OptionLetters, plan.inPlace) : std::nullopt;
  if (!forecast) {
    const bool regular = plan.source.file && S_ISREG(plan.source.file->status.st_mode);
    state.out += !regular ? "  screen:      not read: a FIFO or a device gives its bytes once, "
                            "to the run\n"
                 : plan.source.writtenBy > 0
                     ? "  screen:      not foreseen: " + JobInWords(plan.source.writtenBy) +
                           " writes it from what the check could not read\n"
                     : std::string("  screen:      could not be read by the check\n");
    return {};
  }
  state.out += "  screen:      " + ForecastInWords(*forecast) + "\n";
  const std::string whose = JobInWords(number) + "'s source " + Quoted(job.SourceName);
  if (forecast->end == ScreenForecast::End::EndOfFile) {
    state.Warn(whose +
               " has no end marker 0x13 0x10: the whole file is copied, so it may not be a screen");
  }
  if (!forecast->executableHeader.empty()) {
    state.Warn(whose + " starts like a program (\"" + std::string(forecast->executableHeader) +
               "\"): it does not look like a screen");
  } else if (forecast->manyNulBytes) {
    state.Warn(whose + " holds many NUL bytes: it does not look like a screen");
  }
  if (forecast->secondRunChanges) {
    state.Warn(JobInWords(number) + " converts " + Quoted(job.DestName) +
               " in place, and a second run would change it again (" +
               std::to_string(forecast->destinationBytes) + " bytes, then " +
               std::to_string(*forecast->secondRunBytes) +
               "): the last block keeps the codes the letters add; run such a job once");
  }
  return {forecast->destinationBytes, forecast->result};
}

void CheckJob(const ScreenJob& job, const JobLineRests& rests, const FieldLines& lines, int number,
              EarlierJobsView& view, CheckState& state) {
  state.out += "Job " + std::to_string(number) + "\n";
  NoteCut(state, number, "source", job.SourceName, rests.source, MaxNameLength);
  NoteCut(state, number, "destination", job.DestName, rests.dest, MaxNameLength);
  NoteCut(state, number, "letters", job.OptionLetters, rests.letters, MaxOptionLetters);
  NoteNameTraps(state, number, "source", job.SourceName);
  NoteNameTraps(state, number, "destination", job.DestName);
  if (const auto strange = StrangeLetters(job.OptionLetters)) {
    state.Warn(JobInWords(number) + "'s letters " + Quoted(job.OptionLetters) + " hold " +
               Quoted(*strange) + ": only Y and y set a position, anything else counts as N");
  }
  const std::string sourceField =
      "  source:      " + NameShown(job.SourceName) + " (" + LineWords(lines.source) + ")";
  const std::string destField =
      "  destination: " + NameShown(job.DestName) + " (" + LineWords(lines.dest) + ")";
  const std::string lettersField =
      "  letters:     " + Quoted(job.OptionLetters) + " (" + LineWords(lines.letters) + ")";
  if (state.stop) {
    state.out += sourceField + "\n" + destField + "\n" + lettersField + "\n";
    state.out += "  not reached: the run stops at " + JobInWords(state.stop->job) + "\n";
    return;
  }
  const JobPlan plan = PlanJob(job, view);
  state.out += sourceField + ", " + SourceInWords(job, plan) + "\n";
  state.out +=
      destField + (StopsAtTheSource(plan) ? "" : ", " + DestinationInWords(job, plan)) + "\n";
  state.out += lettersField + ", " + LettersInWords(job.OptionLetters, plan.inPlace) + "\n";
  if (plan.stop) {
    state.out += "  the run stops here: " + plan.stop->reason + "\n";
    state.stop = StopOfPlan(number, job.SourceName, *plan.stop);
    return;
  }
  const WrittenBytes written = CheckScreen(job, plan, number, view, state);
  state.out += "  changes:     " + ChangesInWords(plan) + "\n";
  if (const std::string rights = RightsInWords(plan.rights, plan.source.file->status);
      !rights.empty()) {
    state.out += "  rights:      " + rights + "\n";
  }
  if (plan.inPlace && plan.screenNames > 1) {
    state.Warn(JobInWords(number) + "'s screen " + Quoted(job.DestName) + " has " +
               std::to_string(plan.screenNames) +
               " names (hard links): the converted screen takes this one, the others keep the "
               "original");
  }
  if (!plan.cannotForesee.empty()) {
    state.out += "  not foreseen: the destination is " + plan.cannotForesee + "\n";
  }
  view.Record(plan, number, written);
  if (state.afterEachJob) {
    state.afterEachJob(number, view);
  }
}

void WarnAboutOrder(const std::vector<ScreenJob>& jobs, CheckState& state) {
  for (std::size_t reader = 0; reader < jobs.size(); ++reader) {
    for (std::size_t writer = 0; writer < jobs.size(); ++writer) {
      if (reader == writer || jobs[reader].SourceName.empty() ||
          jobs[reader].SourceName != jobs[writer].DestName) {
        continue;
      }
      const int r = static_cast<int>(reader) + 1;
      const int w = static_cast<int>(writer) + 1;
      state.Warn(JobInWords(r) + "'s source " + Quoted(jobs[reader].SourceName) + " is " +
                 JobInWords(w) + "'s destination: " +
                 (w < r ? JobInWords(r) + " reads what " + JobInWords(w) + " wrote"
                        : JobInWords(r) + " reads it before " + JobInWords(w) + " writes it") +
                 "; order matters");
    }
  }
  // A result that no job reads before another job writes over it is lost.
  for (std::size_t first = 0; first < jobs.size(); ++first) {
    const std::string& dest = jobs[first].DestName;
    for (std::size_t second = first + 1; !dest.empty() && second < jobs.size(); ++second) {
      if (jobs[second].SourceName == dest) {
        break;
      }
      if (jobs[second].DestName == dest) {
        state.Warn(JobInWords(static_cast<int>(first) + 1) + " and " +
                   JobInWords(static_cast<int>(second) + 1) + " both write " + Quoted(dest) +
                   ", and no job reads it in between: what " +
                   JobInWords(static_cast<int>(first) + 1) + " writes there is lost");
        break;
      }
    }
  }
}

// The lines a field and the rest of its line take, as an editor counts
// them.
std::size_t LinesOf(std::string_view field, const SkippedLine& rest) {
  return static_cast<std::size_t>(std::count(field.begin(), field.end(), '\n')) +
         rest.LinesPassed();
}

// Reads a job's fields as the run does, and where they stand.
FieldLines ReadJobFields(TextReader& reader, int number, int jobCount, ScreenJob& job,
                         JobLineRests& rests, CheckState& state) {
  ReadJob(reader, job, &rests);
  FieldLines lines;
  lines.source = state.line;
  lines.dest = lines.source + LinesOf(job.SourceName, rests.source);
  lines.letters = lines.dest + LinesOf(job.DestName, rests.dest);
  state.line = lines.letters + LinesOf(job.OptionLetters, rests.letters);
  for (auto [line, field, rest] :
       {std::tuple{&lines.source, std::string_view(job.SourceName), &rests.source},
        std::tuple{&lines.dest, std::string_view(job.DestName), &rests.dest},
        std::tuple{&lines.letters, std::string_view(job.OptionLetters), &rests.letters}}) {
    if (ReadPastTheEnd(field, *rest)) {
      *line = 0;
    }
  }
  NoteLineFeeds(state, job.SourceName, rests.source);
  NoteLineFeeds(state, job.DestName, rests.dest);
  NoteLineFeeds(state, job.OptionLetters, rests.letters);
  const std::string later = number < jobCount
                                ? "; jobs " + std::to_string(number + 1) + " to " +
                                      std::to_string(jobCount) + " read as empty fields"
                                : "";
  const std::string job1 = JobInWords(number) + "'s ";
  NoteEndByte(state, rests.source, job1 + "source line (" + LineWords(lines.source) + ")",
              "its destination and letters read as empty" + later);
  NoteEndByte(state, rests.dest, job1 + "destination line (" + LineWords(lines.dest) + ")",
              "its letters read as empty" + later);
  NoteEndByte(state, rests.letters, job1 + "letters line (" + LineWords(lines.letters) + ")",
              "the letters read as " + Quoted(job.OptionLetters) + later);
  return lines;
}

// Reads the job file as the run reads it, piece by piece, and checks each
// job as the run would meet it.
void CheckJobs(TextReader& reader, std::optional<FileIdentity> jobFile, CheckState& state,
               std::vector<ScreenJob>& jobs) {
  const int jobCount = CheckCount(reader, state);
  EarlierJobsView view(jobFile);
  for (int i = 0; i < jobCount; ++i) {
    JobLineRests rests;
    ScreenJob& job = jobs.emplace_back();
    const FieldLines lines = ReadJobFields(reader, i + 1, jobCount, job, rests, state);
    CheckJob(job, rests, lines, i + 1, view, state);
  }
  if ((!state.stop || state.stop->job > 0) && !reader.AtEnd()) {
    const std::string next = reader.ReadLine(80);
    state.Warn("lines after the last job are not read, starting with " + Quoted(next) + " (" +
               LineWords(state.line) + ")");
  }
}

int Result(const CheckState& state) {
  if (state.stop) {
    const ForeseenStop& stop = *state.stop;
    state.out +=
        "Result: the run would " +
        (stop.job == 0 ? std::string("convert nothing") : "stop at " + JobInWords(stop.job)) +
        ", saying " + MessageAsTheLogHoldsIt(stop.message) + " (exit status " +
        std::to_string(stop.exitStatus) + "): " + stop.reason + ".\n";
    return 1;
  }
  if (!state.convertsNothing.empty()) {
    state.out +=
        "Result: the run would convert nothing (exit status 0): " + state.convertsNothing + ".\n";
    return 1;
  }
  state.out += "Result: the run would convert every job (exit status 0).\n";
  return 0;
}

std::string CannotOpen(const std::string& jobFileName, const std::string& why, int exitStatus) {
  return "Job file " + Quoted(jobFileName) + why + ": the run would say " +
         Quoted(JobFileMissingMessage) + " and convert nothing (exit status " +
         std::to_string(exitStatus) + ")\n";
}

} // namespace

int CheckJobFile(const std::string& jobFileName, std::string& report,
                 const AfterEachJob& afterEachJob) {
  CheckState state{report, {}, std::nullopt, {}, afterEachJob};
  NameFailure notOpened;
  auto file = FileChunkSource::Open(jobFileName, FailurePlace::JobFileRead, notOpened);
  if (!file) {
    report += CannotOpen(jobFileName,
                         notOpened.hostError == EISDIR
                             ? " is a folder"
                             : " cannot be opened (" +
                                   std::string(std::strerror(notOpened.hostError)) + ")",
                         notOpened.errorNumber);
    return 2;
  }
  report += "Job file: " + Quoted(jobFileName) + "\n";
  if (file->IsDevice()) {
    report += "Result: the job file is a device, which the run reads for as long as it gives "
              "bytes: what it gives cannot be foreseen.\n";
    return 1;
  }
  TextReader reader(*file, file->ChunkSize());
  std::vector<ScreenJob> jobs;
  try {
    CheckJobs(reader, file->Identity(), state, jobs);
  } catch (const FatalFailure& failure) {
    state.stop = FatalStop(static_cast<int>(jobs.size()), failure.errorNumber, failure.place,
                           "the job file cannot be read");
  }
  WarnAboutOrder(jobs, state);
  for (const std::string& warning : state.warnings) {
    report += "Warning: " + warning + ".\n";
  }
  return Result(state);
}

} // namespace qn
