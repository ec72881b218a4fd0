#include "run/job_check.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "convert/option_letters.h"
#include "io/error_numbers.h"
#include "io/fatal_report.h"
#include "io/file_streams.h"
#include "io/memory_streams.h"
#include "io/text_reader.h"
#include "run/job_file.h"
#include "run/job_forecast.h"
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

struct CheckState {
  std::string& out;
  std::vector<std::string> warnings;
  std::optional<std::pair<int, ForecastStop>> stop; // the job (0: none) and how
};

void NoteCut(CheckState& state, int job, const char* field, const std::string& kept,
             const std::string& rest, std::size_t limit) {
  if (rest.empty()) {
    return;
  }
  state.warnings.push_back(Job(job) + "'s " + field + " line is cut at " + std::to_string(limit) +
                           " characters: the run uses " + Quoted(kept) + " of " +
                           Quoted(kept + rest));
}

// Reads the whole file first, so that a pipe can be checked too; the reader
// then takes it exactly as the run's reader takes the file.
std::optional<std::vector<unsigned char>> ReadWhole(FileChunkSource& file) {
  std::vector<unsigned char> bytes;
  std::array<unsigned char, 4096> piece{};
  try {
    while (const std::size_t got = file.ReadChunk(piece.data(), piece.size())) {
      bytes.insert(bytes.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
    }
  } catch (const FatalFailure&) {
    return std::nullopt;
  }
  return bytes;
}

ForecastStop FatalStop(int errorNumber, FailurePlace place, std::string reason) {
  std::string report = FatalReportText(FatalFailure{errorNumber, place});
  report.erase(report.find_last_not_of("\r\n") + 1);
  return {std::move(report), errorNumber, std::move(reason)};
}

// The count line, and how the count alone ends the run if it does.
std::optional<ForecastStop> CheckCount(TextReader& reader, CheckState& state, int& jobs) {
  const std::optional<std::string> token = ReadCountToken(reader);
  jobs = 0;
  if (!token) {
    state.out += "Job count: none (the file holds no count), so no job\n";
    return std::nullopt;
  }
  JobCount count;
  try {
    count = CountOfToken(token);
  } catch (const FatalFailure& failure) {
    state.out += "Job count: " + Quoted(*token) + " does not fit in 16 bits\n";
    return FatalStop(failure.errorNumber, failure.place,
                     "the job count " + Quoted(*token) + " does not fit in 16 bits");
  }
  if (count.heldBackError != 0) {
    state.out += "Job count: " + Quoted(*token) + " is not a number, so no job\n";
    return FatalStop(count.heldBackError, FailurePlace::JobCountNotNumber,
                     "the job count " + Quoted(*token) + " is not a number");
  }
  state.out += "Job count: " + std::to_string(count.count) + "\n";
  if (count.count > MaxJobs) {
    return FatalStop(RangeCheckError, FailurePlace::JobCountAboveTable,
                     "a run holds at most " + std::to_string(MaxJobs) + " jobs");
  }
  jobs = std::max<int>(count.count, 0);
  return std::nullopt;
}

void CheckJob(const ScreenJob& job, const JobLineRests& rests, int number, EarlierJobs& earlier,
              CheckState& state) {
  state.out += "Job " + std::to_string(number) + "\n";
  NoteCut(state, number, "source", job.SourceName, rests.source, MaxNameLength);
  NoteCut(state, number, "destination", job.DestName, rests.dest, MaxNameLength);
  NoteCut(state, number, "letters", job.OptionLetters, rests.letters, MaxOptionLetters);
  if (const auto strange = StrangeLetters(job.OptionLetters)) {
    state.warnings.push_back(Job(number) + "'s letters " + Quoted(job.OptionLetters) + " hold " +
                             Quoted(*strange) +
                             ": only Y and y set a position, anything else "
                             "counts as N");
  }
  if (state.stop) {
    state.out += "  source:      " + Quoted(job.SourceName) + "\n";
    state.out += "  destination: " + Quoted(job.DestName) + "\n";
    state.out += "  letters:     " + Quoted(job.OptionLetters) + "\n";
    state.out += "  not reached: the run stops at " + Job(state.stop->first) + "\n";
    return;
  }
  const JobForecast forecast = ForecastJob(job, number, earlier);
  state.out += "  source:      " + Quoted(job.SourceName) + ", " + forecast.source + "\n";
  if (!forecast.destination.empty() || forecast.temporaryName) {
    state.out += "  destination: " + Quoted(job.DestName) + ", " +
                 (forecast.temporaryName
                      ? "in place through the temporary file " + Quoted(*forecast.temporaryName)
                      : forecast.destination) +
                 "\n";
  } else {
    state.out += "  destination: " + Quoted(job.DestName) + "\n";
  }
  state.out += "  letters:     " + Quoted(job.OptionLetters) + ", " +
               LettersInWords(job.OptionLetters, forecast.temporaryName.has_value()) + "\n";
  if (forecast.stop) {
    state.out += "  the run stops here: " + forecast.stop->reason + "\n";
    state.stop = {number, *forecast.stop};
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
      state.warnings.push_back(Job(r) + "'s source " + Quoted(jobs[reader].SourceName) + " is " +
                               Job(w) + "'s destination: " +
                               (w < r ? Job(r) + " reads what " + Job(w) + " wrote"
                                      : Job(r) + " reads it before " + Job(w) + " writes it") +
                               "; order matters");
    }
  }
}

} // namespace

int CheckJobFile(const std::string& jobFileName, std::string& report) {
  CheckState state{report, {}, std::nullopt};
  auto file = FileChunkSource::Open(jobFileName, FailurePlace::JobFileRead);
  if (!file) {
    report += "Job file " + Quoted(jobFileName) +
              " cannot be opened: the run would say \"Configuration file does not exist.  "
              "Aborting!\" and convert nothing\n";
    return 2;
  }
  report += "Job file: " + Quoted(jobFileName) + "\n";
  const std::optional<std::vector<unsigned char>> bytes = ReadWhole(*file);
  if (!bytes) {
    report += "The job file cannot be read: the run would end with Runtime error 100 at "
              "0001:0010.\n";
    return 1;
  }
  const bool hasCr = std::find(bytes->begin(), bytes->end(), '\r') != bytes->end();
  const bool hasLf = std::find(bytes->begin(), bytes->end(), '\n') != bytes->end();
  if (hasLf && !hasCr) {
    state.warnings.push_back(
        "the file holds no CR: its lines end in LF alone, so everything after the count reads as "
        "one line and every job's fields are empty; save it with CR LF line ends");
  }

  MemoryChunkSource memory(*bytes);
  TextReader reader(memory);
  int jobCount = 0;
  if (auto countStop = CheckCount(reader, state, jobCount)) {
    state.stop = {0, *countStop};
  }
  std::vector<ScreenJob> jobs(static_cast<std::size_t>(jobCount));
  EarlierJobs earlier;
  for (int i = 0; i < jobCount; ++i) {
    JobLineRests rests;
    ReadJob(reader, jobs[static_cast<std::size_t>(i)], &rests);
    CheckJob(jobs[static_cast<std::size_t>(i)], rests, i + 1, earlier, state);
  }
  if (!state.stop || state.stop->first > 0) {
    if (!reader.AtEnd()) {
      const std::string next = reader.ReadLine(80);
      state.warnings.push_back("lines after the last job are not read, starting with " +
                               Quoted(next));
    }
  }
  WarnAboutOrder(jobs, state);

  for (const std::string& warning : state.warnings) {
    report += "Warning: " + warning + ".\n";
  }
  if (!state.stop) {
    report += "Result: the run would convert every job (exit status 0).\n";
    return 0;
  }
  const auto& [job, stop] = *state.stop;
  report += "Result: the run would " +
            (job == 0 ? std::string("convert nothing") : "stop at " + Job(job)) + ", saying " +
            Quoted(stop.message) + " (exit status " + std::to_string(stop.exitStatus) +
            "): " + stop.reason + ".\n";
  return 1;
}

} // namespace qn
