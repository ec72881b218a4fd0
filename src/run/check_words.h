#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "convert/job_plan.h"
#include "convert/job_rules.h"
#include "convert/screen_job.h"
#include "io/file_facts.h"
#include "run/screen_forecast.h"

namespace qn {

// How the check words what it found.

// A text in double quotes with every byte a terminal could act on written
// out as \xNN.
std::string Quoted(std::string_view text);
// Words that may hold a name, with every byte a terminal would act on
// written out as \xNN, so that they stay one line and act on nothing.
std::string WrittenOut(std::string_view words);

// A name as Quoted shows it; when it holds control bytes or bytes above
// 0x7E, also as the run's screen shows them, code page 437 glyphs.
std::string NameShown(std::string_view name);

// A message of the run in double quotes as its log holds it, each byte the
// glyph the log writes for it, so that a search of the log finds it; where
// that differs from the bytes, they follow written out.
std::string MessageAsTheLogHoldsIt(std::string_view message);

std::string LettersInWords(std::string_view letters, bool inPlace);

// What stands under a name by the time the run gets there.
std::string NameInWords(const NameFacts& name);

// Where a copy ends: "at the end marker at offset 156", ...
std::string CopyEndInWords(const CopyEnd& end);

// What the screen will become: sizes, codes dropped and where the copy ends.
std::string ForecastInWords(const ScreenForecast& forecast);

std::string JobInWords(int number);
// "job 2", "jobs 2 and 4", "jobs 2, 3 and 4", in the order given.
std::string JobsInWords(const std::vector<int>& numbers);

// "1 byte", "2 bytes".
std::string BytesInWords(std::uint64_t count);

// Where a field stands: "line N", or line 0 for a field read where the
// text had ended already.
std::string LineWords(std::size_t line);

// What the plan says of a job's source and destination, and the files it
// creates, writes, replaces and deletes.
std::string SourceInWords(const ScreenJob& job, const JobPlan& plan);
std::string DestinationInWords(const ScreenJob& job, const JobPlan& plan);
std::string ChangesInWords(const JobPlan& plan);

// Whose the file the job creates will be, where that is not the screen's
// owner and group, and why a copy gets less than cp would give it; empty
// when neither.
std::string RightsInWords(const FileRights& rights, const struct stat& screen);

} // namespace qn
