#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "io/file_facts.h"

namespace qn {

// A folder as it was when its facts were asked: while it stays so, they
// hold.
struct FolderState {
  dev_t device = 0;
  ino_t inode = 0;
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  nlink_t names = 0;
  std::int64_t changedSeconds = 0;
  std::int64_t changedNanoseconds = 0;
  long fileSystem = 0;
  unsigned long mountFlags = 0;
  bool operator==(const FolderState&) const = default;
};

struct RememberedFolder {
  FolderState state;
  FolderFacts facts;
};

// The file system as it is now.
class LiveFileSystem final : public FileSystemView {
public:
  explicit LiveFileSystem(std::optional<FileIdentity> jobFile);
  Runner RunnerOfJob() const override { return runner_; }
  std::optional<FileIdentity> JobFile() const override { return jobFile_; }
  NameFacts Look(const std::string& text) const override;
  NameFacts LookIn(const ResolvedName& folderOf, const std::string& text,
                   const std::string& leaf) const override;
  std::optional<FoundBytes> ReadFound(const NameFacts& name) const override;
  RunHold HeldByARun(const NameFacts& name) const override;
  std::optional<std::vector<std::string>> NamesBeside(const ResolvedName& folderOf,
                                                      const FolderFacts& folder,
                                                      const std::string& prefix) const override;
  int WrittenByAnEarlierJob(const NameFacts& name) const override;

  // The file a job of the run left under its destination's or its screen's
  // name, for the jobs after it.
  void NoteWrittenByJob(const FileIdentity& file, int job);

private:
  // A look as the check's view gives it: what a job of the run wrote says
  // so, whichever name it is looked at by.
  NameFacts WithTheJobsWritten(NameFacts facts) const;

  std::optional<FileIdentity> jobFile_;
  Runner runner_;
  std::vector<std::pair<FileIdentity, int>> writtenByJob_;
  mutable std::vector<RememberedFolder> folders_;
};

} // namespace qn
