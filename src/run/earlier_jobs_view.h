#pragma once

#include <map>

#include "convert/job_plan.h"
#include "io/file_facts.h"

namespace qn {

// The file system as a job of a checked run will find it: as it is now,
// overlaid with what the plans of the jobs before it will have done.
class EarlierJobsView final : public FileSystemView {
public:
  explicit EarlierJobsView(std::optional<FileIdentity> jobFile) : live_(jobFile) {}
  Runner RunnerOfJob() const override { return live_.RunnerOfJob(); }
  std::optional<FileIdentity> JobFile() const override { return live_.JobFile(); }
  NameFacts Look(const std::string& text) const override;
  NameFacts LookIn(const ResolvedName& folderOf, const std::string& text,
                   const std::string& leaf) const override;

  // Notes what the job numbered jobNumber (from 1) changes when it goes
  // through as planned.
  void Record(const JobPlan& plan, int jobNumber);

private:
  struct Change {
    int job = 0;
    bool deleted = false;
    FileFacts file;
  };

  NameFacts Overlaid(NameFacts facts) const;
  FileFacts NewFile(const NameKey& key, const FileRights& rights);

  LiveFileSystem live_;
  std::map<NameKey, Change> changes_;
  // Files the run will create have no inode yet; these stand for them.
  ino_t nextInode_ = static_cast<ino_t>(-1);
};

} // namespace qn
