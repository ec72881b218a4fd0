#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "convert/job_plan.h"
#include "io/file_facts.h"
#include "io/stop.h"

// Under --backup, where a job keeps each file it replaces or deletes, and
// whether it may keep it there, decided with the rest of its plan before
// anything is written: what the run then finds otherwise stops the job
// before the file is touched. Without --backup neither does anything, nor
// for a file that an earlier job of the run wrote, whose first backup
// stands: a run keeps each file once, as it was before the run.
namespace qn {

// In place, or for a destination replaced: the file that loses its name to
// the rename is kept under its backup name beside it, a hard link made just
// before the rename. Called once the replacement itself is planned.
std::optional<Stop> PlanKeepingTheReplacedFile(const FileSystemView& view, JobPlan& plan);

// Letter 5: the source is renamed to its backup name in its own folder in
// place of its deletion, once the rules of its deletion let it go; the
// plan's deletion becomes that backup.
std::optional<Stop> PlanKeepingTheSource(const FileSystemView& view, JobPlan& plan);

} // namespace qn
