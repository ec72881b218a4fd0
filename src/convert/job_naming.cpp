#include "convert/job_naming.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <utility>

#include "convert/option_letters.h"
#include "convert/temp_name.h"
#include "io/own_files_only.h"

namespace qn {

namespace {

bool IsLink(const NameFacts& name) {
  return name.lastComponent && S_ISLNK(name.lastComponent->st_mode) && name.foundAfterLinks;
}

bool IsRegular(const NameFacts& name) {
  return name.file && S_ISREG(name.file->status.st_mode);
}

// The file a backup keeps: where it lies, and how it is shown.
struct KeptFile {
  const ResolvedName& where;
  const FolderFacts& folder;
  const std::string& text;
};

// NAME.~N~ for the N after the highest that stands beside the file, as
// cp numbers them; nothing when the folder's names cannot be read.
std::optional<std::string> NumberedLeaf(const FileSystemView& view, const KeptFile& kept) {
  const std::string prefix = kept.where.leaf + ".~";
  const std::optional<std::vector<std::string>> names =
      view.NamesBeside(kept.where, kept.folder, prefix);
  if (!names) {
    return std::nullopt;
  }
  unsigned long long highest = 0;
  for (const std::string& name : *names) {
    std::string_view number = std::string_view(name).substr(prefix.size());
    if (number.size() < 2 || number.back() != '~' || number.front() == '0') {
      continue;
    }
    number.remove_suffix(1);
    unsigned long long n = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), n);
    if (error == std::errc() && end == number.data() + number.size()) {
      highest = std::max(highest, n);
    }
  }
  if (highest == std::numeric_limits<unsigned long long>::max()) {
    return std::nullopt;
  }
  return prefix + std::to_string(highest + 1) + "~";
}

BackupNaming NameTheBackup(const FileSystemView& view, const BackupChoice& choice,
                           const KeptFile& kept) {
  BackupNaming backup;
  std::string leaf;
  if (choice.kind == BackupChoice::Kind::Numbered) {
    std::optional<std::string> numbered = NumberedLeaf(view, kept);
    if (!numbered) {
      backup.unknown = true;
      return backup;
    }
    leaf = std::move(*numbered);
  } else {
    leaf = kept.where.leaf + choice.suffix;
  }
  backup.name = std::string(FolderTextOf(kept.text)) + leaf;
  backup.key = NameKey{kept.folder.status.st_dev, kept.folder.status.st_ino, leaf};
  backup.kept.leaf = std::move(leaf);
  backup.kept.text = backup.name;
  backup.standing = view.LookIn(kept.where, backup.name, backup.kept.leaf);
  const std::string prefix = backup.kept.leaf + std::string(RunsOwnBackupMark);
  std::optional<std::vector<std::string>> beside =
      view.NamesBeside(kept.where, kept.folder, prefix);
  if (!beside) {
    return backup;
  }
  std::sort(beside->begin(), beside->end());
  for (const std::string& leftover : *beside) {
    const std::string_view number = std::string_view(leftover).substr(prefix.size());
    if (number.empty() ||
        !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    NameFacts found =
        view.LookIn(kept.where, std::string(FolderTextOf(kept.text)) + leftover, leftover);
    if (found.lastComponent) {
      backup.runsOwnNames.push_back(std::move(found));
    }
  }
  return backup;
}

// The temporary file lies beside the screen, in its own folder: whoever may
// not enter that folder never sees it, and the rename never leaves the
// folder.
void NameTheTemporaryFile(const FileSystemView& view, JobNaming& naming) {
  const ResolvedName& screen = naming.Screen();
  const std::string leaf = TempNameFor(screen.leaf);
  naming.temporaryName = std::string(FolderTextOf(naming.ScreenText())) + leaf;
  if (leaf != screen.leaf) {
    naming.temporary = view.LookIn(screen, naming.temporaryName, leaf);
  }
}

void NameTheBackups(const FileSystemView& view, JobNaming& naming) {
  const BackupChoice& choice = naming.backupChoice;
  if (!choice.Keeps()) {
    return;
  }
  // A file an earlier job of the run wrote keeps its first backup: a run
  // keeps each file once, as it was before the run.
  if (naming.ReplacesThroughTemporary() && IsRegular(naming.ScreenName()) &&
      view.WrittenByAnEarlierJob(naming.ScreenName()) == 0) {
    const NameFacts& name = naming.ScreenName();
    naming.backup =
        NameTheBackup(view, choice,
                      {naming.Screen(), naming.throughLink ? name.folder : name.folderAsWritten,
                       naming.ScreenText()});
  }
  const NameFacts& source = naming.source;
  if (naming.deleteSource && !naming.inPlace && IsRegular(source) && source.asWritten &&
      view.WrittenByAnEarlierJob(source) == 0) {
    naming.sourceBackup =
        NameTheBackup(view, choice, {*source.asWritten, source.folderAsWritten, source.text});
  }
}

// The job's own files: its source, its destination and its temporary file.
JobNaming NameTheFiles(const ScreenJob& job, const BackupChoice& backup,
                       const FileSystemView& view) {
  JobNaming naming;
  naming.backupChoice = backup;
  naming.deleteSource = IsOptionSet(job.OptionLetters, OptDeleteSource);
  naming.source = view.Look(job.SourceName);
  // A second look at the same name could meet something else, or fail, and
  // the screen would then be planned from what it met.
  naming.sameNames = job.SourceName == job.DestName;
  if (!naming.sameNames) {
    naming.destination = view.Look(job.DestName);
  }
  // The same name twice is in place, whatever stands there: a job that does
  // not find its source was still to write under that name alone.
  naming.inPlace = naming.sameNames;
  const bool sourceFound = naming.source.file && !naming.source.failure;
  if (!sourceFound) {
    // Its temporary name is known from the name alone, for the jobs before it
    // that may create its screen: no backup of theirs may take it.
    if (naming.sameNames && naming.source.asWritten && !IsLink(naming.source)) {
      NameTheTemporaryFile(view, naming);
    }
    return naming;
  }
  naming.inPlace =
      naming.sameNames || (naming.destination.file && !naming.destination.failure &&
                           IsSameFile(naming.destination.file->status, naming.source.file->status));
  if (naming.inPlace) {
    // A link stays a link: the file it leads to is converted, beside itself.
    if (!IsRegular(naming.source)) {
      return naming;
    }
    naming.throughLink = IsLink(naming.ScreenName());
  } else {
    // A name under /proc is no place of its own to keep a file in.
    const NameFacts& destination = naming.destination;
    naming.replacesDestination = backup.Keeps() && !destination.failure && IsRegular(destination) &&
                                 !destination.kernelFollows;
    naming.throughLink = naming.replacesDestination && IsLink(destination);
  }
  if (naming.ReplacesThroughTemporary()) {
    NameTheTemporaryFile(view, naming);
  }
  return naming;
}

} // namespace

JobNaming NameTheJob(const ScreenJob& job, const BackupChoice& backup, const FileSystemView& view) {
  JobNaming naming = NameTheFiles(job, backup, view);
  if (naming.source.file && !naming.source.failure) {
    NameTheBackups(view, naming);
  }
  return naming;
}

std::vector<ChangedName> NamesItChanges(const JobNaming& naming) {
  std::vector<ChangedName> names;
  if (naming.inPlace) {
    // In place the screen is written, whatever letter 5 says, and nothing
    // else: another name of the same file keeps what it holds.
    names.push_back({naming.ScreenName().text, naming.ScreenName().Keys()});
  } else {
    const NameFacts& destination = naming.destination;
    ChangedName written{destination.text, destination.Keys()};
    if (destination.file && !naming.replacesDestination) {
      written.writtenInto = IdentityOf(destination.file->status);
    }
    names.push_back(std::move(written));
    if (naming.deleteSource) {
      names.push_back({naming.source.text, naming.source.Keys(), std::nullopt, true});
    }
  }
  // A simple backup name holds later jobs back only where an older backup
  // stands under it, which they would take for the one never made: under a
  // free name, or a numbered one (always a new one), nothing can be.
  if (naming.backupChoice.kind == BackupChoice::Kind::Simple) {
    for (const std::optional<BackupNaming>* backup : {&naming.backup, &naming.sourceBackup}) {
      if (*backup && !(*backup)->unknown && (*backup)->standing.lastComponent) {
        names.push_back({(*backup)->name, {(*backup)->key}, std::nullopt, false, true});
      }
    }
  }
  return names;
}

std::vector<NameUse> NamesItUses(const JobNaming& naming, int job) {
  std::vector<NameUse> uses;
  const auto add = [&](const NameFacts& name, NameUse::As as, bool onlyRead) {
    for (NameKey& key : name.Keys()) {
      uses.push_back({job, as, name.text, std::move(key), onlyRead});
    }
  };
  add(naming.source, NameUse::As::Source, !naming.inPlace && !naming.deleteSource);
  if (!naming.sameNames) {
    add(naming.destination, NameUse::As::Destination, false);
  }
  if (naming.temporary.asWritten) {
    uses.push_back({job, NameUse::As::Temporary, naming.temporaryName,
                    naming.temporary.KeyAsWritten(), false});
  }
  return uses;
}

std::vector<NameUse> NamesTheJobsUse(const std::vector<ScreenJob>& jobs, const BackupChoice& backup,
                                     const FileSystemView& view) {
  std::vector<NameUse> uses;
  if (!backup.Keeps()) {
    return uses;
  }
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    for (NameUse& use : NamesItUses(NameTheFiles(jobs[i], backup, view), static_cast<int>(i) + 1)) {
      uses.push_back(std::move(use));
    }
  }
  return uses;
}

std::string_view FolderTextOf(std::string_view name) {
  const std::size_t slash = name.find_last_of('/');
  return slash == std::string_view::npos ? std::string_view() : name.substr(0, slash + 1);
}

JobNames NamesShown(const ScreenJob& job, const JobNaming& naming) {
  JobNames names{job.SourceName, job.DestName, naming.temporaryName, naming.inPlace};
  if (naming.backup) {
    names.kept = naming.ScreenText();
    names.backup = naming.backup->name;
  } else if (naming.sourceBackup) {
    names.kept = naming.source.text;
    names.backup = naming.sourceBackup->name;
  }
  return names;
}

} // namespace qn
