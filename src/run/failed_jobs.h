#pragma once

#include <optional>
#include <string>
#include <vector>

#include "convert/job_naming.h"

// A run that goes on past a job that fails (--keep-going) must not begin a
// job that would read, convert, move or write over what the failed job left
// half done or never made: a job whose source or destination is a name that
// the failed job was to write, or with letter 5 to delete, or the very file
// it was to write into under another name. Names come from the jobs' own
// naming, by folder and last component, each as written and where its links
// lead, and files by what they are where they stand, so that the run and the
// check leave out the same jobs.
namespace qn {

// The failed job that a later job depends on, the name it was to change,
// and the later job's own name that is another name of the file it was to
// write into (empty when the two meet by name).
struct Dependency {
  int job = 0;
  ChangedName name;
  std::string through;
};

class FailedJobs {
public:
  // A job that failed or was not begun, with the names it was to change,
  // as its naming found them at its start.
  void Add(int job, std::vector<ChangedName> names);
  // The last failed job that was to change a name or a file the job would
  // use; nothing when it uses none.
  std::optional<Dependency> DependencyOf(const JobNaming& naming) const;

private:
  struct Failed {
    int job = 0;
    std::vector<ChangedName> names;
  };
  std::vector<Failed> failed_;
};

// "job 4 depends on job 2, which failed (it was to write "NEWS.OUT")"
std::string DependencyInWords(int job, const Dependency& dependency);

} // namespace qn
