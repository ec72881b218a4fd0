#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "convert/conversion_options.h"
#include "convert/screen_job.h"
#include "io/fatal_report.h"
#include "io/file_facts.h"

namespace qn {

// What the run says of a source it cannot open.
std::string MissingSourceMessage(std::string_view sourceName);

// How a job ended.
struct JobOutcome {
  // Why it stopped; nothing when it went through.
  std::optional<Stop> stop;
  // In place: the name the converted file is written under first, once the
  // plan has come that far, for saying which file a step failed on.
  std::string temporaryName;
  bool inPlace = false;
  // Its result stands (in place from the rename, with letter 5 from the
  // source's deletion, else once the destination is complete), even if a
  // step after that failed, such as flushing a folder.
  bool converted = false;
  // Under --backup: the file a backup step keeps and its backup name, once
  // the job has come that far, for saying which file the step failed on.
  std::string kept{};
  std::string backup{};
  // The file the job created and left under its destination's or its
  // screen's name, once it went through.
  std::optional<FileIdentity> left{};
};

// Converts one job from its source to its destination as its plan says,
// with the options given. A source that cannot be opened is said on the
// console and stops the job, as a refusal or a failed file operation does;
// the outcome says which.
JobOutcome ConvertScreen(const ScreenJob& job, const FileSystemView& files, Console& console,
                         const ConversionOptions& options = {});

} // namespace qn
