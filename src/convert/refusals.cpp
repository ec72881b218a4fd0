#include "convert/refusals.h"

#include <algorithm>
#include <iterator>

#include "io/stop.h"

namespace qn {

namespace {

// For a refusal that reports a failed look: its error number.
constexpr std::optional<int> LooksError = std::nullopt;
// For a rule held at several steps: the step's place.
constexpr std::optional<FailurePlace> StepsPlace = std::nullopt;

constexpr Stop::Kind SourceNotOpened = Stop::Kind::SourceNotOpened;

// The words a user reads, in the report's line, the check and the log:
// tests compare them exactly, so a change here is a change for them.
constexpr RefusalRow Rows[] = {
    {Refusal::LinkOnThePath,
     AccessDenied,
     FailurePlace::LinkRefused,
     {"whose"},
     "{whose} path holds another user's link that leads where they could not go themselves, "
     "and the run does not follow it"},
    {Refusal::NoName, LooksError, FailurePlace::DestinationCreate, {"what"}, "{what} has no name"},
    {Refusal::SourceNameEmpty,
     FileNotFound,
     FailurePlace::SourceRead,
     {},
     "its name is empty",
     SourceNotOpened},
    {Refusal::SourceIsASocket,
     AccessDenied,
     FailurePlace::SourceRead,
     {},
     "it is a socket",
     SourceNotOpened},
    {Refusal::WritesTheJobFile,
     AccessDenied,
     FailurePlace::WritesJobFile,
     {"deed"},
     "the job would {deed} the job file, which the run goes on reading its jobs from"},

    {Refusal::OnlyARegularFileInPlace,
     AccessDenied,
     FailurePlace::NotARegularFile,
     {},
     "only a regular file is converted in place"},
    {Refusal::TemporaryNameIsTheScreen,
     AccessDenied,
     FailurePlace::TempNameIsSource,
     {"name"},
     "the temporary name {name} is the screen itself"},
    {Refusal::TemporaryNameWrittenByAJob,
     AccessDenied,
     FailurePlace::TempNameInUse,
     {"name", "job"},
     "the temporary name {name} is written by job {job}"},
    {Refusal::TemporaryNameNotARegularFile,
     AccessDenied,
     FailurePlace::TempNameInUse,
     {"name"},
     "the temporary name {name} is already in use by something that is not a regular file, "
     "which no run leaves there: move it out of the way"},
    {Refusal::TemporaryNameHeldForThisScreen,
     AccessDenied,
     FailurePlace::TempNameInUse,
     {"name"},
     "the temporary name {name} is already in use: another run is converting this screen now"},
    {Refusal::TemporaryNameHeldForAnotherScreen,
     AccessDenied,
     FailurePlace::TempNameInUse,
     {"name"},
     "the temporary name {name} is already in use: another run is converting another screen "
     "with the same temporary name now"},
    {Refusal::TemporaryNameHeldForEitherScreen,
     AccessDenied,
     FailurePlace::TempNameInUse,
     {"name"},
     "the temporary name {name} is already in use: another run is converting this screen, or "
     "another with the same temporary name, now"},
    {Refusal::TemporaryNameLeftOver,
     AccessDenied,
     FailurePlace::TempNameInUse,
     {"name"},
     "the temporary name {name} is already in use by a leftover of a stopped run: remove it "
     "when no run is going"},
    {Refusal::TemporaryNameUseUnknown,
     AccessDenied,
     FailurePlace::TempNameInUse,
     {"name"},
     "the temporary name {name} is already in use, by another run or by a leftover of a "
     "stopped run, which cannot be told apart"},
    {Refusal::TemporaryNameTakenAndFreed,
     AccessDenied,
     FailurePlace::TempNameInUse,
     {"name"},
     "the temporary name {name} was taken just as the job created its file, and is free again"},
    {Refusal::CannotBeCreatedInTheFolder,
     AccessDenied,
     FailurePlace::DestinationCreate,
     {"what", "folder"},
     "{what} cannot be created in {folder}"},
    {Refusal::FolderKeepsTheName,
     AccessDenied,
     StepsPlace,
     {"folder", "file"},
     "{folder} does not let the run replace {file} (a folder that keeps its names, or a sticky "
     "folder and another owner's file)"},
    {Refusal::NameCannotGo,
     AccessDenied,
     StepsPlace,
     {"file"},
     "{file} is immutable or append-only, or something is mounted on it, so nothing can take "
     "its name"},
    {Refusal::CarriesWhatTheFolderDoesNotKeep,
     AccessDenied,
     FailurePlace::AttributesCopy,
     {"what"},
     "the screen has {what}, which the file system of the folder it would go to does not keep"},
    {Refusal::OwnerAndGroupUnknownHere,
     AccessDenied,
     FailurePlace::PermissionsCopy,
     {"id"},
     "the screen's owner and group are not known in this user namespace (shown as {id}), so the "
     "converted screen could not be given back to them"},
    {Refusal::OwnerUnknownHere,
     AccessDenied,
     FailurePlace::PermissionsCopy,
     {"id"},
     "the screen's owner is not known in this user namespace (shown as {id}), so the converted "
     "screen could not be given back to them"},
    {Refusal::GroupUnknownHere,
     AccessDenied,
     FailurePlace::PermissionsCopy,
     {"id"},
     "the screen's group is not known in this user namespace (shown as {id}), so the converted "
     "screen could not be given back to it"},

    {Refusal::MovedSourceNotARegularFile,
     AccessDenied,
     FailurePlace::NotARegularFile,
     {},
     "letter 5 deletes only a regular file, and the source is not one"},
    {Refusal::MovedSourceNameIsALink,
     AccessDenied,
     FailurePlace::NotARegularFile,
     {},
     "letter 5 deletes only a regular file, and the source's name is a link"},
    {Refusal::DestinationIsAFolder,
     AccessDenied,
     FailurePlace::DestinationCreate,
     {},
     "the destination is a folder"},
    {Refusal::MovingIntoNotARegularFile,
     AccessDenied,
     FailurePlace::NotARegularFile,
     {},
     "letter 5 moves the screen only into a regular file, and the destination is not one"},
    {Refusal::MovingIntoAMountedFile,
     AccessDenied,
     FailurePlace::NotARegularFile,
     {},
     "letter 5 moves the screen only into a file of its own, and the destination has a file "
     "mounted on it, which the screen would leave with"},
    {Refusal::PlantedDestination,
     AccessDenied,
     FailurePlace::PlantedDestination,
     {},
     "the destination belongs to another user, in a folder that others may write: what the run "
     "wrote there, they could read"},
    {Refusal::DestinationNotWritable,
     AccessDenied,
     FailurePlace::DestinationCreate,
     {},
     "the destination may not be written"},
    {Refusal::DestinationAppendOnly,
     AccessDenied,
     FailurePlace::DestinationCreate,
     {},
     "the destination is append-only, and the run writes it from its start"},
    {Refusal::DestinationIsASocket,
     AccessDenied,
     FailurePlace::DestinationCreate,
     {},
     "the destination is a socket, which cannot be opened"},
    {Refusal::SourceCannotBeDeletedFromTheFolder,
     AccessDenied,
     FailurePlace::SourceDelete,
     {"folder"},
     "the source cannot be deleted from {folder}"},
    {Refusal::FolderKeepsTheSource,
     AccessDenied,
     FailurePlace::SourceDelete,
     {},
     "the source's folder does not let the run delete it (a folder that keeps its names, or a "
     "sticky folder and another owner's file)"},
    {Refusal::SourceCannotGo,
     AccessDenied,
     FailurePlace::SourceDelete,
     {},
     "the source is immutable or append-only, or something is mounted on it, so it cannot be "
     "deleted"},

    {Refusal::BackupNameNotARegularFile,
     AccessDenied,
     FailurePlace::BackupKeep,
     {"name", "what"},
     "the backup name {name} is {what}, and only an older backup that is a regular file is "
     "replaced"},
    {Refusal::BackupNameWrittenByAJob,
     AccessDenied,
     FailurePlace::BackupKeep,
     {"name", "job"},
     "the backup name {name} is written by job {job}"},
    {Refusal::NumberedBackupNameInUse,
     AccessDenied,
     FailurePlace::BackupKeep,
     {"name"},
     "the numbered backup name {name} is already in use"},
    {Refusal::BackupNameIsAnotherNameOfTheFile,
     AccessDenied,
     FailurePlace::BackupKeep,
     {"name", "file"},
     "the backup name {name} is already another name of {file}"},
    {Refusal::BackupNameTooLong,
     AccessDenied,
     FailurePlace::BackupKeep,
     {"name"},
     "the backup name {name} is too long for the name the backup is first made under beside it"},
    {Refusal::NextBackupNameUnknown,
     AccessDenied,
     FailurePlace::BackupKeep,
     {"file"},
     "the names in the folder of {file} cannot be read, so its next numbered backup name is not "
     "known"},
    {Refusal::BackupNameIsAJobsName,
     AccessDenied,
     FailurePlace::BackupKeep,
     {"name", "which"},
     "the backup name {name} is {which}"},
    {Refusal::BackupNameNotLookedUp,
     LooksError,
     FailurePlace::BackupKeep,
     {"name"},
     "the backup name {name} cannot be looked up"},
    {Refusal::BackupWouldBeASecondName,
     AccessDenied,
     FailurePlace::BackupKeep,
     {"file"},
     "the backup of {file} would be another name of it, and its file system gives a file one "
     "name only"},
    {Refusal::MostNamesAlready,
     AccessDenied,
     FailurePlace::BackupKeep,
     {"file", "count"},
     "{file} has {count} names, the most its file system allows, and its backup would be one "
     "more"},
    {Refusal::OwnerUnknownToTheKernel,
     AccessDenied,
     FailurePlace::BackupKeep,
     {"file"},
     "the owner or group of {file} is not known in this user namespace, and the kernel gives "
     "such a file no other name, as its backup would be"},
    {Refusal::ProtectedHardLinks,
     AccessDenied,
     FailurePlace::BackupKeep,
     {"file"},
     "the kernel's protected hard links (fs.protected_hardlinks) let only the owner of {file}, "
     "root, or a user who may read and write it give it another name, as its backup would be"},
    {Refusal::LeftoverNotARegularFile,
     AccessDenied,
     FailurePlace::BackupKeep,
     {"leftover", "backup"},
     "{leftover} stands beside the backup name {backup} under the name a run gives a backup it is "
     "making, and is not a regular file, which no run leaves there: move it out of the way"},
    {Refusal::LeftoverIsAnotherNameOfTheFile,
     AccessDenied,
     FailurePlace::BackupKeep,
     {"leftover", "backup", "file", "when"},
     "{leftover}, beside the backup name {backup}, is a stopped run's leftover: another name of "
     "{file} as it is ({when}), which can be removed"},
    {Refusal::LeftoverIsAnotherNameOfTheOlderBackup,
     AccessDenied,
     FailurePlace::BackupKeep,
     {"leftover", "backup", "when"},
     "{leftover}, beside the backup name {backup}, is a stopped run's leftover: another name of "
     "the older backup {backup} ({when}), which can be removed"},
    {Refusal::LeftoverIsAnOriginal,
     AccessDenied,
     FailurePlace::BackupKeep,
     {"leftover", "backup", "when"},
     "{leftover}, beside the backup name {backup}, is a stopped run's leftover: a file on its own, "
     "the screen as a stopped run left it ({when}), the original of a screen that a killed run "
     "converted: rename it to {backup}, or remove it once it is not wanted"},
};

// One pass over the row's words, so that a name that itself holds braces
// is shown as it is.
std::string WordsOf(const RefusalRow& row, const std::vector<std::string>& names) {
  std::string words;
  std::string_view rest = row.words;
  while (!rest.empty()) {
    const std::size_t open = rest.find('{');
    const std::size_t close = open == std::string_view::npos ? open : rest.find('}', open);
    if (close == std::string_view::npos) {
      break;
    }
    words += rest.substr(0, open);
    const std::string_view label = rest.substr(open + 1, close - open - 1);
    const auto* const named = std::find(row.names.begin(), row.names.end(), label);
    const auto index = static_cast<std::size_t>(named - row.names.begin());
    if (!label.empty() && named != row.names.end() && index < names.size()) {
      words += names[index];
    } else {
      words += rest.substr(open, close - open + 1);
    }
    rest.remove_prefix(close + 1);
  }
  words += rest;
  return words;
}

} // namespace

std::span<const RefusalRow> RefusalRows() {
  return Rows;
}

Stop StopOf(const Refused& refused) {
  const auto* const row = std::find_if(std::begin(Rows), std::end(Rows), [&](const RefusalRow& r) {
    return r.refusal == refused.what;
  });
  // A refusal without its row is a fault of the program, as the table's
  // test says.
  if (row == std::end(Rows)) {
    return ReportOf(UnforeseenFault, FailurePlace::RunFault);
  }
  return Stop{row->kind, row->errorNumber.value_or(refused.errorNumber),
              row->place.value_or(refused.step.value_or(FailurePlace::RunFault)), refused.hostError,
              WordsOf(*row, refused.names)};
}

} // namespace qn
