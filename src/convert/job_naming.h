#pragma once

#include <optional>
#include <string>
#include <vector>

#include "convert/backup_choice.h"
#include "convert/screen_job.h"
#include "io/backup_link.h"
#include "io/file_facts.h"

// Every name a job touches, looked up once, at the job's start: the plan's
// rules decide over this record, and the check's view of the earlier jobs,
// keep-going's holding back, the outcome and the progress all take it, so
// that none of them works out a name, or whether the job is in place, on its
// own. Naming never refuses: a look that fails is kept with its failure for
// the rules to decide on.
namespace qn {

// Where a job keeps, under --backup, a file that it replaces or deletes.
struct BackupNaming {
  // As it is shown.
  std::string name;
  // In the folder of the file it keeps; `older` is the rules' to fill.
  KeptName kept;
  NameKey key;
  // What stands under it now; nothing looked up when the name is not known.
  NameFacts standing;
  // What stands beside it under the name a run first links a backup under
  // (RunsOwnBackupMark and a process's number), whichever run made it, in
  // the order of their names; nothing found where the folder's names cannot
  // be read.
  std::vector<NameFacts> runsOwnNames;
  // A numbered name, whose folder's names could not be read.
  bool unknown = false;
};

// A name a job writes or deletes, however far it comes, and the file it
// writes into where that file itself changes (written over from its start),
// which every other name of it shows.
struct ChangedName {
  // As the job gives it.
  std::string text;
  // As written and where its links lead, as far as each was found.
  std::vector<NameKey> keys;
  std::optional<FileIdentity> writtenInto{};
  bool deleted = false;
  // A simple backup name, under which an older backup may stand that a later
  // job would take for the one never made.
  bool backup{};
};

// The job's names as they are shown, for saying which file failed.
struct JobNames {
  std::string source;
  std::string destination;
  // In place, or for a destination replaced: the name the converted file is
  // written under first; empty otherwise.
  std::string temporary;
  bool inPlace = false;
  // Under --backup: the file a backup step keeps and its backup name.
  std::string kept{};
  std::string backup{};
};

struct JobNaming {
  bool deleteSource = false;
  // The job names one file twice: it is looked up once, as its source.
  bool sameNames = false;
  NameFacts source;
  // With another name, the destination; in place under another name, the
  // screen's name that the converted file takes. Not looked up when the
  // names are the same.
  NameFacts destination;
  // Another name of the source itself is converted in place, so that the
  // source is never truncated while it is read.
  bool inPlace = false;
  // Under --backup an existing regular destination is replaced as a screen
  // in place is: through a temporary file beside it (temporaryName), a twin
  // of it, renamed over it, so that the old file can be kept.
  bool replacesDestination = false;
  // In place through a link: the file the link leads to is converted, and
  // its temporary file lies beside it, named after it.
  bool throughLink = false;
  // The name the converted file is written under first, beside the screen in
  // its folder, as it is shown; and what stands there, looked up only when
  // it is another name than the screen's.
  std::string temporaryName;
  NameFacts temporary;
  // --backup and --suffix, as the run was given them.
  BackupChoice backupChoice;
  // Under --backup: where the file that the rename replaces (the screen in
  // place, or the destination replaced) is kept; and with letter 5 the name
  // that the source is renamed to in place of its deletion. Nothing where
  // the run does not keep it: a file that an earlier job of the run wrote,
  // whose first backup stands, or a file that is no regular one.
  std::optional<BackupNaming> backup;
  std::optional<BackupNaming> sourceBackup;

  // In place: the name of the screen as the job gave it.
  const NameFacts& ScreenName() const { return sameNames ? source : destination; }
  // In place: the name that the converted file takes, and how it is shown.
  const ResolvedName& Screen() const {
    return throughLink ? ScreenName().AfterLinks() : *ScreenName().asWritten;
  }
  const std::string& ScreenText() const {
    return throughLink ? ScreenName().textAfterLinks : ScreenName().text;
  }
  // The screen's name replaced by the rename, as written or after links.
  NameKey ScreenKey() const {
    return throughLink ? ScreenName().KeyAfterLinks() : ScreenName().KeyAsWritten();
  }
  // It writes a temporary file that then takes a name's place.
  bool ReplacesThroughTemporary() const { return inPlace || replacesDestination; }
};

JobNaming NameTheJob(const ScreenJob& job, const BackupChoice& backup, const FileSystemView& view);

// Every name the job writes or deletes, with the backups it makes.
std::vector<ChangedName> NamesItChanges(const JobNaming& naming);

// The names the job's own files take (its source, its destination, its
// temporary file), for the job numbered `job` of the run.
std::vector<NameUse> NamesItUses(const JobNaming& naming, int job);
// Those of every job, under --backup, whose backups may take none of them;
// nothing without it.
std::vector<NameUse> NamesTheJobsUse(const std::vector<ScreenJob>& jobs, const BackupChoice& backup,
                                     const FileSystemView& view);

JobNames NamesShown(const ScreenJob& job, const JobNaming& naming);

// The folder part of a name as a job wrote it, up to and with its last
// "/"; empty for a name in the current folder.
std::string_view FolderTextOf(std::string_view name);

} // namespace qn
