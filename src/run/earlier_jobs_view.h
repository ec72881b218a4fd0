#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "convert/job_plan.h"
#include "io/file_facts.h"
#include "io/live_file_system.h"

namespace qn {

// What a job that went through wrote under one of its names, as far as the
// check knows it before the run.
struct WrittenBytes {
  std::optional<std::uint64_t> size;
  // Kept when the screen is small enough, so that a later job can be
  // foreseen from them.
  std::optional<std::vector<unsigned char>> bytes;
};

// The file system as a job of a checked run will find it: as it is now,
// overlaid with what the plans of the jobs before it say they leave.
class EarlierJobsView final : public FileSystemView {
public:
  explicit EarlierJobsView(std::optional<FileIdentity> jobFile) : live_(jobFile) {}
  Runner RunnerOfJob() const override { return live_.RunnerOfJob(); }
  std::optional<FileIdentity> JobFile() const override { return live_.JobFile(); }
  NameFacts Look(const std::string& text) const override;
  NameFacts LookIn(const ResolvedName& folderOf, const std::string& text,
                   const std::string& leaf) const override;
  std::optional<FoundBytes> ReadFound(const NameFacts& name) const override;
  // Another run holds what stands now; a file the earlier jobs leave is
  // the checked run's own.
  RunHold HeldByARun(const NameFacts& name) const override;
  // The names as the earlier jobs leave them: created, kept or deleted.
  std::optional<std::vector<std::string>> NamesBeside(const ResolvedName& folderOf,
                                                      const FolderFacts& folder,
                                                      const std::string& prefix) const override;

  // Notes what the job numbered jobNumber (from 1) leaves when it goes
  // through as planned, with the bytes it writes where they are known.
  void Record(const JobPlan& plan, int jobNumber, const WrittenBytes& written);

private:
  struct Change {
    int job = 0;
    bool deleted = false;
    FileFacts file;
    WrittenBytes written;
    // A backup: the file as it was, under another name.
    bool kept = false;
  };
  struct Latest {
    const Change* change = nullptr;
    // It was found under the name itself, not where its links lead.
    bool asWritten = false;
  };

  Latest LatestChange(const NameFacts& facts) const;
  // A look as the job will find it: what the earlier jobs left under the
  // name, and whether another user's link may still lead there.
  NameFacts Overlaid(NameFacts facts) const;
  NameFacts WithTheEarlierChanges(NameFacts facts) const;
  // The names the file lost to jobs after job `since` (deleted, or given
  // to a converted file), taken from its count of names.
  void LessTheNamesLost(FileFacts& file, int since) const;
  // A backup's bytes are the file's as it was: read now, before the job's
  // own changes are noted.
  WrittenBytes BytesKept(const JobPlan& plan, const PlannedChange& change) const;
  void RecordKept(const PlannedChange& change, int jobNumber, WrittenBytes kept);

  LiveFileSystem live_;
  std::map<NameKey, Change> changes_;
  // A file written over is written under every name it has: a hard link
  // elsewhere reads what the job wrote.
  std::map<std::pair<dev_t, ino_t>, Change> writtenOver_;
  // For each file, the jobs that took one of its names away.
  std::map<std::pair<dev_t, ino_t>, std::vector<int>> namesLost_;
  // And the jobs that gave it one more: a backup by hard link.
  std::map<std::pair<dev_t, ino_t>, std::vector<int>> namesGained_;
  // Files the run will create have no inode yet; these stand for them.
  ino_t nextInode_ = static_cast<ino_t>(-1);
};

} // namespace qn
