#include "run/failed_jobs.h"

#include <algorithm>
#include <iterator>
#include <sys/stat.h>

#include "convert/backup_plan.h"
#include "convert/option_letters.h"
#include "run/check_words.h"

namespace qn {

namespace {

// A name's keys: where it stands as written, and where its links lead, as
// far as each was found.
std::vector<NameKey> KeysOf(const NameFacts& facts) {
  std::vector<NameKey> keys;
  if (facts.asWritten) {
    keys.push_back(facts.KeyAsWritten());
  }
  if (facts.foundAfterLinks) {
    keys.push_back(facts.KeyAfterLinks());
  }
  return keys;
}

void AddNamed(const FileSystemView& view, const std::string& text, bool deleted,
              std::vector<NameToChange>& names) {
  for (NameKey& key : KeysOf(view.Look(text))) {
    names.push_back({std::move(key), text, deleted});
  }
}

// The simple backup name of a file a job was to keep, as its plan names
// it: beside the file a link leads to when the job goes through the link,
// else beside the name as written. A numbered name is always a new one,
// under which no earlier run left anything to be taken for the backup, so
// it holds nothing back.
void AddBackupName(const FileSystemView& view, const NameFacts& name, bool throughLink,
                   const BackupChoice& backup, std::vector<NameToChange>& names) {
  if (backup.kind != BackupChoice::Kind::Simple || !name.file ||
      !S_ISREG(name.file->status.st_mode) || view.WrittenByAnEarlierJob(name) > 0) {
    return;
  }
  if (!throughLink && !name.asWritten) {
    return;
  }
  const NameKey file = throughLink ? name.KeyAfterLinks() : name.KeyAsWritten();
  BackupName beside = BackupNameBeside(file, throughLink ? name.textAfterLinks : name.text,
                                       file.leaf + backup.suffix);
  names.push_back({std::move(beside.key), std::move(beside.text), false});
}

// The screen a job was to replace, in place or as its destination, is kept
// through a link to the file the link leads to.
bool GoesThroughLink(const NameFacts& name) {
  return name.lastComponent && S_ISLNK(name.lastComponent->st_mode) && name.foundAfterLinks;
}

} // namespace

std::vector<NameToChange> NamesAJobChanges(const ScreenJob& job, const FileSystemView& view,
                                           const BackupChoice& backup) {
  std::vector<NameToChange> names;
  const bool sameNames = job.SourceName == job.DestName;
  if (!sameNames) {
    AddNamed(view, job.DestName, false, names);
    if (backup.Keeps()) {
      // A name under /proc is no place of its own to keep a file in.
      const NameFacts destination = view.Look(job.DestName);
      if (!destination.kernelFollows) {
        AddBackupName(view, destination, GoesThroughLink(destination), backup, names);
      }
    }
  }
  // In place the screen is written, whatever letter 5 says.
  if (sameNames || IsOptionSet(job.OptionLetters, OptDeleteSource)) {
    AddNamed(view, job.SourceName, !sameNames, names);
    if (backup.Keeps()) {
      // A source that moves keeps its own name's backup, not where a link
      // of it leads.
      const NameFacts source = view.Look(job.SourceName);
      AddBackupName(view, source, sameNames && GoesThroughLink(source), backup, names);
    }
  }
  return names;
}

void FailedJobs::Add(int job, const ScreenJob& screenJob, const FileSystemView& view) {
  failed_.push_back({job, NamesAJobChanges(screenJob, view, backup_)});
}

std::optional<Dependency> FailedJobs::DependencyOf(const ScreenJob& job,
                                                   const FileSystemView& view) const {
  if (failed_.empty()) {
    return std::nullopt;
  }
  std::vector<NameKey> used = KeysOf(view.Look(job.SourceName));
  if (job.DestName != job.SourceName) {
    std::vector<NameKey> written = KeysOf(view.Look(job.DestName));
    std::move(written.begin(), written.end(), std::back_inserter(used));
  }
  for (auto failed = failed_.rbegin(); failed != failed_.rend(); ++failed) {
    for (const NameToChange& name : failed->names) {
      if (std::find(used.begin(), used.end(), name.key) != used.end()) {
        return Dependency{failed->job, name};
      }
    }
  }
  return std::nullopt;
}

std::string DependencyInWords(int job, const Dependency& dependency) {
  return JobInWords(job) + " depends on " + JobInWords(dependency.job) +
         ", which failed (it was to " + (dependency.name.deleted ? "delete " : "write ") +
         Quoted(dependency.name.text) + ")";
}

} // namespace qn
