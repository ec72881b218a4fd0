#include "run/failed_jobs.h"

#include <algorithm>
#include <iterator>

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

} // namespace

std::vector<NameToChange> NamesAJobChanges(const ScreenJob& job, const FileSystemView& view) {
  std::vector<NameToChange> names;
  const bool sameNames = job.SourceName == job.DestName;
  if (!sameNames) {
    AddNamed(view, job.DestName, false, names);
  }
  // In place the screen is written, whatever letter 5 says.
  if (sameNames || IsOptionSet(job.OptionLetters, OptDeleteSource)) {
    AddNamed(view, job.SourceName, !sameNames, names);
  }
  return names;
}

void FailedJobs::Add(int job, const ScreenJob& screenJob, const FileSystemView& view) {
  failed_.push_back({job, NamesAJobChanges(screenJob, view)});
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
