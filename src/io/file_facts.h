#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "io/chunk_stream.h"
#include "io/file_identity.h"
#include "io/resolved_name.h"
#include "io/runner.h"

namespace qn {

// A folder that holds one of a job's names.
struct FolderFacts {
  struct stat status {};
  // The runner may create and remove names in it (write and search), and
  // when it may not, why, as the system said it (EACCES, EROFS, ...).
  bool mayChange = false;
  int changeError = 0;
  // Names may be added but never removed or replaced (chattr +a).
  bool appendOnly = false;
  // What the folder gives every new file (system.posix_acl_default).
  std::optional<std::vector<char>> defaultAcl;
  // Whether it has one could not be read (no /proc, an I/O error): the
  // kernel still gives every new file whatever it is.
  bool defaultAclUnread = false;
  // Its file system keeps ACLs, and `user.` attributes (some keep neither:
  // ramfs, vfat, some FUSE and network file systems). Asked each in its own
  // way, since one answer tells nothing of the other.
  bool keepsAcls = true;
  bool keepsUserAttributes = true;
  // Its file system gives a file more than one name (FAT and exFAT do
  // not), and how many at most (_PC_LINK_MAX; 0 when it does not say).
  bool keepsHardLinks = true;
  nlink_t mostNames = 0;
};

// The file a name leads to.
struct FileFacts {
  struct stat status {};
  bool mayRead = false;
  bool mayWrite = false;
  // Why it may not be written, as the system said it; 0 when it may.
  int writeError = 0;
  // chattr +i and +a: such a file can be neither deleted nor renamed over,
  // and an append-only one not written from its start.
  bool immutable = false;
  bool appendOnly = false;
  // Something is mounted on it (a bind mount of a file): the name cannot be
  // deleted or renamed over while it is.
  bool mountRoot = false;
  // Its access ACL (system.posix_acl_access), when it has one of its own
  // beyond its permission bits.
  std::optional<std::vector<char>> accessAcl{};
  // Whether it has one could not be read.
  bool accessAclUnread = false;
  // It has `user.` attributes, which whatever takes its place must keep.
  bool userAttributes = false;
};

// A name in a folder, whatever path led there.
struct NameKey {
  dev_t device = 0;
  ino_t inode = 0;
  std::string leaf;
  auto operator<=>(const NameKey&) const = default;
};

// Everything a job's plan needs to know of one of its names, found without
// opening or changing anything. The handles go with the facts, so that the
// run later acts on the very folders that were looked at.
struct NameFacts {
  std::string text;
  // Why the name cannot be looked up, or may not be followed; nothing when
  // it can. A name refused only for where another user's link leads it
  // (EndsWhereItsLinksMayLead) keeps what it found.
  std::optional<Stop> failure;
  // The name as written: its folder and last component, which may be a link.
  std::optional<ResolvedName> asWritten;
  FolderFacts folderAsWritten;
  // What stands under the last component itself, a link included.
  std::optional<struct stat> lastComponent;
  // The name was found, after its links: AfterLinks() is the file it opens, or
  // where it would be created.
  bool foundAfterLinks = false;
  // Where the last component's links lead; nothing when it is no link and
  // leads where it stands.
  std::optional<ResolvedName> followed;
  // How the file it leads to is named, for showing: the text itself when
  // it is no link.
  std::string textAfterLinks;
  bool kernelFollows = false;
  FolderFacts folder;
  // Nothing when no file stands there.
  std::optional<FileFacts> file;
  // What the earlier jobs of a checked run will have done to the name.
  int writtenBy = 0;
  int deletedBy = 0;
  // The file an earlier job kept here as a backup, under --backup.
  int keptBy = 0;

  NameKey KeyAsWritten() const;
  NameKey KeyAfterLinks() const;
  // Both, as far as each was found, each once.
  std::vector<NameKey> Keys() const;
  const ResolvedName& AfterLinks() const { return followed ? *followed : *asWritten; }
};

// Where a look found a name after its links, that another user's link may
// lead it there (MayEndUnder): the rule a look applies, and the check's view
// again once earlier jobs change what stands there.
bool EndsWhereItsLinksMayLead(const NameFacts& name);

// The bytes of a regular file that a look found, to be read as the run
// reads them.
struct FoundBytes {
  std::unique_ptr<ChunkSource> source;
  std::size_t chunkSize = 0;
  std::uint64_t size = 0;
  // The last bytes of those `size`, at most `count` of them, read apart
  // from the source, which keeps its place: what a record at a file's end
  // needs, where the run's reading may stop long before. Nothing when they
  // cannot be read.
  std::function<std::optional<std::string>(std::size_t count)> readLast;
};

// Whether another run holds a file, as the lock it takes shows.
struct RunHold {
  enum class Is { Held, Free, Unknown } is = Is::Unknown;
  // Why it cannot be told, where the system said why.
  int hostError = 0;
};

// A name that one of the run's jobs uses for its own files.
struct NameUse {
  int job = 0;
  enum class As { Source, Destination, Temporary } as = As::Source;
  // As the job gives it.
  std::string text;
  NameKey key;
  // A source the job only reads: not in place, and not moved by letter 5.
  bool onlyRead = false;
};

// Answers what a plan needs to know of the names of a job. The run asks
// the file system as it is; the check asks the same, overlaid with what the
// earlier jobs will have done by then.
class FileSystemView {
public:
  virtual ~FileSystemView() = default;
  // The names every job of the run uses, known before the first (as far as
  // the job file could be read), and the job under way, counted from 1: a
  // backup may take none of another job's names.
  void KnowTheRunsNames(std::vector<NameUse> names) { runsNames_ = std::move(names); }
  void BeginJob(int job) { jobUnderWay_ = job; }
  // A later job may read, as the source it only reads, a backup that the job
  // under way makes where nothing stands yet: that is what it is for.
  std::optional<NameUse> AnotherJobUsing(const NameKey& key, bool standing) const {
    for (const NameUse& use : runsNames_) {
      const bool readsTheNewBackup = use.onlyRead && use.job > jobUnderWay_ && !standing;
      if (use.job != jobUnderWay_ && use.key == key && !readsTheNewBackup) {
        return use;
      }
    }
    return std::nullopt;
  }
  virtual Runner RunnerOfJob() const = 0;
  // The job file the run reads its jobs from, which no job may change.
  virtual std::optional<FileIdentity> JobFile() const = 0;
  // A name as a job wrote it, relative to the current folder.
  virtual NameFacts Look(const std::string& text) const = 0;
  // Another last component in the folder of a name that was found; the
  // text is how the name is shown.
  virtual NameFacts LookIn(const ResolvedName& folderOf, const std::string& text,
                           const std::string& leaf) const = 0;
  // The bytes of the regular file a look found, read only; nothing when it
  // is no regular file, is no longer the file looked at, or its bytes are
  // not known.
  virtual std::optional<FoundBytes> ReadFound(const NameFacts& name) const = 0;
  // Whether another run holds the regular file a look found: a look like
  // the others, which opens the file to read, asks for a shared lock
  // without waiting and lets it go, and creates, writes and removes nothing.
  virtual RunHold HeldByARun(const NameFacts& name) const = 0;
  // The last components in the folder of a name that was found that start
  // with the prefix; nothing when the folder's names cannot be read.
  virtual std::optional<std::vector<std::string>> NamesBeside(const ResolvedName& folderOf,
                                                              const FolderFacts& folder,
                                                              const std::string& prefix) const = 0;
  // The job of this run that wrote the file a look found (0: none), which
  // a backup never keeps: a run keeps each file once, as it was before.
  virtual int WrittenByAnEarlierJob(const NameFacts& name) const { return name.writtenBy; }

private:
  std::vector<NameUse> runsNames_;
  int jobUnderWay_ = 0;
};

} // namespace qn
