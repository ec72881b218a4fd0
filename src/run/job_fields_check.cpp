/*
 * Reads one job's three lines and gathers warnings where the run would take them otherwise than
 * they look. The reader and the JobFileReading pass from job to job, so ReadJobFields must be
 * called once for each job, in file order. It numbers the lines first, then marks the fields past
 * the end, and only then words the findings, which quote those numbers.
 */
#include "run/job_fields_check.h"

#include <optional>
#include <string>
#include <tuple>

#include "convert/option_letters.h"
#include "run/check_words.h"

namespace qn {

namespace {

void NoteCut(CheckFindings& findings, int job, const char* field, const std::string& kept,
             const SkippedLine& rest, std::size_t limit) {
  if (rest.length == 0) {
    return;
  }
  // The rest's start may hold fewer bytes than were cut: with 100 cut and 60 held, the warning
  // quotes the 60 and adds "and 40 bytes more".
  const bool whole = rest.start.size() == rest.length;
  findings.Warn(
      JobInWords(job) + "'s " + field + " line is cut at " + std::to_string(limit) +
      " characters: the run uses " + Quoted(kept) + " of " + Quoted(kept + rest.start) +
      (whole ? "" : " and " + std::to_string(rest.length - rest.start.size()) + " bytes more"));
}

// Traps that the run takes as they stand but a sysop would not mean.
void NoteNameTraps(CheckFindings& findings, int job, const char* field, const std::string& name) {
  const std::string whose = JobInWords(job) + "'s " + field + " " + Quoted(name);
  if (name.find('\\') != std::string::npos) {
    findings.Warn(whose + " holds a \\, used as it stands: not a folder separator here");
  }
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  // An empty name has no front() or back() to look at. A name with blanks at both ends gets one
  // warning, "begins".
  if (!name.empty() && (blank(name.front()) || blank(name.back()))) {
    findings.Warn(whose + " " + (blank(name.front()) ? "begins" : "ends") +
                  " with a blank or a tab, which is part of the name");
  }
}

// Gathers the letters in their order, repeats included; nothing, rather than an empty string, when
// there is none to warn of.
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

} // namespace

JobFieldsCheck ReadJobFields(TextReader& reader, int number, int jobCount,
                             JobFileReading& reading) {
  JobFieldsCheck check;
  ScreenJob& job = check.job;
  CheckFindings& findings = check.findings;
  JobLineRests rests;
  ReadJob(reader, job, &rests);
  FieldLines& lines = check.lines;
  lines.source = reading.line;
  lines.dest = lines.source + LinesOf(rests.source);
  lines.letters = lines.dest + LinesOf(rests.dest);
  reading.line = lines.letters + LinesOf(rests.letters);
  // This must follow the sums above: a 0 set earlier would shift the numbers of the later fields
  // and of the next job.
  for (auto [line, field, rest] :
       {std::tuple{&lines.source, std::string_view(job.SourceName), &rests.source},
        std::tuple{&lines.dest, std::string_view(job.DestName), &rests.dest},
        std::tuple{&lines.letters, std::string_view(job.OptionLetters), &rests.letters}}) {
    if (ReadPastTheEnd(field, *rest)) {
      *line = 0;
    }
  }
  // In job 2 of 5 this names jobs 3 to 5; the last job has none after it to name.
  const std::string later = number < jobCount
                                ? "; jobs " + std::to_string(number + 1) + " to " +
                                      std::to_string(jobCount) + " read as empty fields"
                                : "";
  const std::string whose = JobInWords(number) + "'s ";
  NoteEndByte(findings, reading, rests.source,
              whose + "source line (" + LineWords(lines.source) + ")",
              "its destination and letters read as empty" + later);
  NoteEndByte(findings, reading, rests.dest,
              whose + "destination line (" + LineWords(lines.dest) + ")",
              "its letters read as empty" + later);
  NoteEndByte(findings, reading, rests.letters,
              whose + "letters line (" + LineWords(lines.letters) + ")",
              "the letters read as " + Quoted(job.OptionLetters) + later);

  NoteCut(findings, number, "source", job.SourceName, rests.source, MaxNameLength);
  NoteCut(findings, number, "destination", job.DestName, rests.dest, MaxNameLength);
  NoteCut(findings, number, "letters", job.OptionLetters, rests.letters, MaxOptionLetters);
  NoteNameTraps(findings, number, "source", job.SourceName);
  NoteNameTraps(findings, number, "destination", job.DestName);
  if (const auto strange = StrangeLetters(job.OptionLetters)) {
    findings.Warn(JobInWords(number) + "'s letters " + Quoted(job.OptionLetters) + " hold " +
                  Quoted(*strange) + ": only Y and y set a position, anything else counts as N");
  }
  return check;
}

} // namespace qn
