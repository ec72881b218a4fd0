#include "run/job_check.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <sys/stat.h>
#include <vector>

#include "convert/job_plan.h"
#include "convert/option_letters.h"
#include "io/error_numbers.h"
#include "io/fatal_report.h"
#include "io/file_streams.h"
#include "io/text_reader.h"
#include "run/earlier_jobs_view.h"
#include "run/job_file.h"
#include "run/run_jobs.h"

namespace qn {

namespace {

// Names are shown with every byte a terminal could act on written out.
std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F || c == '"' || c == '\\') {
      std::array<char, 8> escaped{};
      std::snprintf(escaped.data(), escaped.size(), "\\x%02X", byte);
      quoted += escaped.data();
    } else {
      quoted.push_back(c);
    }
  }
  return quoted + "\"";
}

std::string LettersInWords(std::string_view letters, bool inPlace) {
  static constexpr std::array<std::pair<OptionPosition, const char*>, 5> Words = {{
      {OptLeadFF, "form feed 0x0C first"},
      {OptLeadETX, "then 0x03"},
      {OptLeadSTX, "then 0x02"},
      {OptEndMarker, "end marker 0x13 0x10 CR LF"},
      {OptDeleteSource, "delete the source afterwards"},
  }};
  std::string words;
  for (const auto& [position, word] : Words) {
    if (!IsOptionSet(letters, position)) {
      continue;
    }
    const bool noDifference = position == OptDeleteSource && inPlace;
    words += (words.empty() ? "" : ", ") +
             std::string(noDifference ? "letter 5 makes no difference in place" : word);
  }
  if (words.empty()) {
    return inPlace ? "nothing added" : "nothing added; the source is kept";
  }
  return words;
}

std::optional<std::string> StrangeLetters(std::string_view letters) {
  std::string strange;
  for (const char c : letters) {
    if (c != 'Y' && c != 'y' && c != 'N' && c != 'n') {
      strange.push_back(c);
    }
  }
  if (strange.empty()) {
    return std::nullopt;
  }
  return strange;
}

std::string Job(int number) {
  return "job " + std::to_string(number);
}

// How a run ends before converting every job, exactly as it says it.
struct Stop {
  int job = 0; // 0: before the first job
  std::string message;
  int exitStatus = 0;
  std::string reason;
};

Stop FatalStop(int job, int errorNumber, FailurePlace place, std::string reason) {
  std::string report = FatalReportText(FatalFailure{errorNumber, place});
  report.erase(report.find_last_not_of("\r\n") + 1);
  return {job, std::move(report), errorNumber, std::move(reason)};
}

Stop StopOfRefusal(int job, const std::string& sourceName, const Refusal& refusal) {
  if (refusal.missingSource) {
    return {job, "Input file " + sourceName + "not present.  Aborting!", 0, refusal.reason};
  }
  return FatalStop(job, refusal.errorNumber, refusal.place, refusal.reason);
}

struct CheckState {
  std::string& out;
  std::vector<std::string> warnings;
  std::optional<Stop> stop;
  // Why the run converts nothing although it goes through; empty if it
  // converts something.
  std::string convertsNothing;
};

void NoteCut(CheckState& state, int job, const char* field, const std::string& kept,
             const SkippedLine& rest, std::size_t limit) {
  if (rest.length == 0) {
    return;
  }
  const bool whole = rest.start.size() == rest.length;
  state.warnings.push_back(
      Job(job) + "'s " + field + " line is cut at " + std::to_string(limit) +
      " characters: the run uses " + Quoted(kept) + " of " + Quoted(kept + rest.start) +
      (whole ? "" : " and " + std::to_string(rest.length - rest.start.size()) + " bytes more"));
}

void NoteLineFeeds(CheckState& state, const SkippedLine& line) {
  static constexpr const char* Warning =
      "the file's lines end in LF alone, so a line runs on to the next CR and the fields after "
      "it read wrongly or empty; save it with CR LF line ends";
  if (line.heldLineFeed &&
      std::find(state.warnings.begin(), state.warnings.end(), Warning) == state.warnings.end()) {
    state.warnings.emplace_back(Warning);
  }
}

// The count line, and how the count alone ends the run or empties it.
int CheckCount(TextReader& reader, CheckState& state) {
  SkippedLine rest;
  const std::optional<std::string> token = ReadCountToken(reader, &rest);
  NoteLineFeeds(state, rest);
  if (!token) {
    state.out += "Job count: none (the file holds no count), so no job\n";
    state.convertsNothing = "the job file holds no count";
    return 0;
  }
  JobCount count;
  try {
    count = CountOfToken(token);
  } catch (const FatalFailure& failure) {
    state.out += "Job count: " + Quoted(*token) + " does not fit in 16 bits\n";
    state.stop = FatalStop(0, failure.errorNumber, failure.place,
                           "the job count " + Quoted(*token) + " does not fit in 16 bits");
    return 0;
  }
  if (count.heldBackError != 0) {
    state.out += "Job count: " + Quoted(*token) + " is not a number, so no job\n";
    state.stop = FatalStop(0, count.heldBackError, FailurePlace::JobCountNotNumber,
                           "the job count " + Quoted(*token) + " is not a number");
    return 0;
  }
  state.out += "Job count: " + std::to_string(count.count) + "\n";
  if (count.count > MaxJobs) {
    state.stop = FatalStop(0, RangeCheckError, FailurePlace::JobCountAboveTable,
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

std::string SizeInWords(off_t size) {
  return std::to_string(size) + (size == 1 ? " byte" : " bytes");
}

std::string Describe(const NameFacts& name) {
  if (name.failure && !name.where) {
    if (name.failure->refusedLink) {
      return "a link the run would refuse (another user's link)";
    }
    return name.failure->errorNumber == PathNotFound ? "a folder on the path is missing"
                                                     : "cannot be looked up";
  }
  if (name.deletedBy > 0) {
    return "deleted by " + Job(name.deletedBy);
  }
  if (name.writtenBy > 0) {
    return "written by " + Job(name.writtenBy);
  }
  if (!name.file) {
    return "missing";
  }
  const mode_t kind = name.file->status.st_mode;
  if (S_ISDIR(kind)) {
    return "a folder";
  }
  if (S_ISREG(kind)) {
    return "a regular file of " + SizeInWords(name.file->status.st_size);
  }
  return S_ISFIFO(kind) ? "not a regular file (a FIFO)" : "not a regular file (a device)";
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

void CheckJob(const ScreenJob& job, const JobLineRests& rests, int number, EarlierJobsView& view,
              CheckState& state) {
  state.out += "Job " + std::to_string(number) + "\n";
  NoteCut(state, number, "source", job.SourceName, rests.source, MaxNameLength);
  NoteCut(state, number, "destination", job.DestName, rests.dest, MaxNameLength);
  NoteCut(state, number, "letters", job.OptionLetters, rests.letters, MaxOptionLetters);
  for (const SkippedLine* line : {&rests.source, &rests.dest, &rests.letters}) {
    NoteLineFeeds(state, *line);
  }
  if (const auto strange = StrangeLetters(job.OptionLetters)) {
    state.warnings.push_back(Job(number) + "'s letters " + Quoted(job.OptionLetters) + " hold " +
                             Quoted(*strange) +
                             ": only Y and y set a position, anything else counts as N");
  }
  if (state.stop) {
    state.out += "  source:      " + Quoted(job.SourceName) + "\n";
    state.out += "  destination: " + Quoted(job.DestName) + "\n";
    state.out += "  letters:     " + Quoted(job.OptionLetters) + "\n";
    state.out += "  not reached: the run stops at " + Job(state.stop->job) + "\n";
    return;
  }
  const JobPlan plan = PlanJob(job, view);
  std::string source = Describe(plan.source);
  if (plan.source.file && !plan.source.file->mayRead && plan.source.writtenBy == 0) {
    source += " that the run may not read";
  }
  state.out += "  source:      " + Quoted(job.SourceName) + ", " + source + "\n";
  const bool reachedOutput = !plan.refusal || !plan.refusal->missingSource;
  if (plan.inPlace && !plan.temporaryName.empty()) {
    state.out += "  destination: " + Quoted(job.DestName) +
                 ", in place through the temporary file " + Quoted(plan.temporaryName) +
                 (plan.throughLink ? " beside the file the link leads to" : "") + "\n";
  } else if (plan.inPlace) {
    state.out += "  destination: " + Quoted(job.DestName) + ", in place\n";
  } else if (reachedOutput) {
    state.out +=
        "  destination: " + Quoted(job.DestName) + ", " + Describe(plan.destination) + "\n";
  } else {
    state.out += "  destination: " + Quoted(job.DestName) + "\n";
  }
  state.out += "  letters:     " + Quoted(job.OptionLetters) + ", " +
               LettersInWords(job.OptionLetters, plan.inPlace) + "\n";
  if (plan.refusal) {
    state.out += "  the run stops here: " + plan.refusal->reason + "\n";
    state.stop = StopOfRefusal(number, job.SourceName, *plan.refusal);
    return;
  }
  state.out += "  changes:     " + ChangesInWords(plan) + "\n";
  if (plan.inPlace && plan.screenNames > 1) {
    state.warnings.push_back(Job(number) + "'s screen " + Quoted(job.DestName) + " has " +
                             std::to_string(plan.screenNames) +
                             " names (hard links): the converted screen takes this one, the "
                             "others keep the original");
  }
  if (!plan.cannotForesee.empty()) {
    state.out += "  not foreseen: the destination is " + plan.cannotForesee + "\n";
  }
  view.Record(plan, number);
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
      state.warnings.push_back(Job(r) + "'s source " + Quoted(jobs[reader].SourceName) + " is " +
                               Job(w) + "'s destination: " +
                               (w < r ? Job(r) + " reads what " + Job(w) + " wrote"
                                      : Job(r) + " reads it before " + Job(w) + " writes it") +
                               "; order matters");
    }
  }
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
    ReadJob(reader, job, &rests);
    CheckJob(job, rests, i + 1, view, state);
  }
  if ((!state.stop || state.stop->job > 0) && !reader.AtEnd()) {
    const std::string next = reader.ReadLine(80);
    state.warnings.push_back("lines after the last job are not read, starting with " +
                             Quoted(next));
  }
}

int Result(const CheckState& state) {
  if (state.stop) {
    const Stop& stop = *state.stop;
    state.out += "Result: the run would " +
                 (stop.job == 0 ? std::string("convert nothing") : "stop at " + Job(stop.job)) +
                 ", saying " + Quoted(stop.message) + " (exit status " +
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

} // namespace

int CheckJobFile(const std::string& jobFileName, std::string& report) {
  CheckState state{report, {}, std::nullopt, {}};
  auto file = FileChunkSource::Open(jobFileName, FailurePlace::JobFileRead);
  if (!file) {
    report += "Job file " + Quoted(jobFileName) +
              " cannot be opened: the run would say \"Configuration file does not exist.  "
              "Aborting!\" and convert nothing\n";
    return 2;
  }
  report += "Job file: " + Quoted(jobFileName) + "\n";
  if (file->IsDevice()) {
    report += "Result: the job file is a device, which the run reads for as long as it gives "
              "bytes: what it gives cannot be foreseen.\n";
    return 1;
  }
  TextReader reader(*file);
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
