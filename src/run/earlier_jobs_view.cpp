#include "run/earlier_jobs_view.h"

#include <sys/stat.h>

namespace qn {

NameFacts EarlierJobsView::Look(const std::string& text) const {
  return Overlaid(live_.Look(text));
}

NameFacts EarlierJobsView::LookIn(const ResolvedName& folderOf, const std::string& text,
                                  const std::string& leaf) const {
  return Overlaid(live_.LookIn(folderOf, text, leaf));
}

NameFacts EarlierJobsView::Overlaid(NameFacts facts) const {
  // Whichever job came last decides: a later creation brings a name back.
  const Change* latest = nullptr;
  const auto consider = [&](const NameKey& key) {
    const auto found = changes_.find(key);
    if (found != changes_.end() && (latest == nullptr || found->second.job > latest->job)) {
      latest = &found->second;
    }
  };
  if (facts.asWritten) {
    consider(facts.KeyAsWritten());
  }
  if (facts.found) {
    consider(facts.KeyOfWhere());
  }
  if (latest == nullptr) {
    return facts;
  }
  if (latest->deleted) {
    facts.file.reset();
    facts.standing.reset();
    facts.deletedBy = latest->job;
    return facts;
  }
  if (!facts.standing || !S_ISLNK(facts.standing->st_mode)) {
    facts.standing = latest->file.status;
  }
  facts.file = latest->file;
  facts.writtenBy = latest->job;
  return facts;
}

FileFacts EarlierJobsView::NewFile(const NameKey& key, const FileRights& rights) {
  FileFacts file;
  file.status.st_mode = S_IFREG | rights.mode;
  file.status.st_uid = rights.owner;
  file.status.st_gid = rights.group;
  file.status.st_dev = key.device;
  file.status.st_ino = nextInode_--;
  file.mayRead = true;
  file.mayWrite = true;
  return file;
}

void EarlierJobsView::Record(const JobPlan& plan, int jobNumber) {
  for (const PlannedChange& change : plan.changes) {
    Change& noted = changes_[change.key];
    noted = Change{jobNumber, false, {}};
    switch (change.kind) {
    case PlannedChange::Kind::Create:
      noted.file = NewFile(change.key, plan.rights);
      break;
    case PlannedChange::Kind::Overwrite:
      noted.file = *plan.destination.file;
      break;
    case PlannedChange::Kind::ReplaceThroughTemporary:
      noted.file = NewFile(change.key, plan.rights);
      break;
    case PlannedChange::Kind::Delete:
      noted.deleted = true;
      break;
    }
  }
}

} // namespace qn
