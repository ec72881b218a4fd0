#include "run/failed_jobs.h"

#include <algorithm>
#include <utility>

#include "io/own_files_only.h"
#include "run/check_words.h"

namespace qn {

namespace {

// One of a later job's names, and the file under it where one stands.
struct UsedName {
  const NameFacts& facts;
  std::vector<NameKey> keys;
};

enum class Met { No, ByName, ByFile };

Met Meets(const ChangedName& changed, const UsedName& used) {
  for (const NameKey& key : changed.keys) {
    if (std::find(used.keys.begin(), used.keys.end(), key) != used.keys.end()) {
      return Met::ByName;
    }
  }
  return changed.writtenInto && used.facts.file &&
                 IsSameFile(*changed.writtenInto, IdentityOf(used.facts.file->status))
             ? Met::ByFile
             : Met::No;
}

} // namespace

void FailedJobs::Add(int job, std::vector<ChangedName> names) {
  failed_.push_back({job, std::move(names)});
}

std::optional<Dependency> FailedJobs::DependencyOf(const JobNaming& naming) const {
  if (failed_.empty()) {
    return std::nullopt;
  }
  std::vector<UsedName> used;
  used.push_back({naming.source, naming.source.Keys()});
  if (!naming.sameNames) {
    used.push_back({naming.destination, naming.destination.Keys()});
  }
  for (auto failed = failed_.rbegin(); failed != failed_.rend(); ++failed) {
    for (const ChangedName& name : failed->names) {
      for (const UsedName& one : used) {
        if (const Met met = Meets(name, one); met != Met::No) {
          return Dependency{failed->job, name, met == Met::ByFile ? one.facts.text : std::string()};
        }
      }
    }
  }
  return std::nullopt;
}

std::string DependencyInWords(int job, const Dependency& dependency) {
  const ChangedName& name = dependency.name;
  std::string words = JobInWords(job) + " depends on " + JobInWords(dependency.job) +
                      ", which failed (it was to " + (name.deleted ? "delete " : "write ") +
                      Quoted(name.text);
  if (!dependency.through.empty()) {
    words += ", of which " + Quoted(dependency.through) + " is another name";
  }
  return words + ")";
}

} // namespace qn
