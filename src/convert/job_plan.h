#pragma once

#include <optional>
#include <string>
#include <vector>

#include "convert/screen_job.h"
#include "io/fatal_report.h"
#include "io/file_facts.h"

namespace qn {

// Why a job will not go through, decided before it creates anything.
struct Refusal {
  // The handled abort: the source cannot be opened.
  bool missingSource = false;
  int errorNumber = 0;
  FailurePlace place = FailurePlace::SourceRead;
  std::string reason;
  // The host's errno behind it; 0 when the run itself refuses.
  int hostError = 0;
};

// A file the job will create, write, replace or delete.
struct PlannedChange {
  enum class Kind { Create, Overwrite, ReplaceThroughTemporary, Delete } kind;
  // As the job wrote it.
  std::string name;
  // Where the change lands.
  NameKey key;
};

// What one job will do, decided once from what the file system shows at the
// job's start: the run carries it out, and the check words it.
struct JobPlan {
  bool inPlace = false;
  bool deleteSource = false;
  NameFacts source;
  // With another name, the destination; in place, the screen's name that
  // the converted file takes.
  NameFacts destination;
  // In place: the name the converted file is written under first.
  std::string temporaryName;
  NameFacts temporary;
  // In place through a link: the file the link leads to is converted, and
  // its temporary file lies beside it, named after it.
  bool throughLink = false;
  // In place: how many names the screen has; the rename gives the
  // converted file to one of them, the others keep the original.
  nlink_t screenNames = 1;
  std::vector<PlannedChange> changes;
  // What only the writing itself will show, in words; empty when nothing.
  std::string cannotForesee;
  std::optional<Refusal> refusal;

  // In place: the name that the converted file takes.
  const ResolvedName& Screen() const {
    return throughLink ? destination.Where() : *destination.asWritten;
  }
};

JobPlan PlanJob(const ScreenJob& job, const FileSystemView& view);

} // namespace qn
