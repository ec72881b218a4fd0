#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/stop.h"

// Why a job is refused before anything is written, as a value: what is
// refused and what it names. Its words, error number and place are in one
// table, so that a sentence the plan says at several steps is written once
// and the check and the run cannot word it apart.
namespace qn {

enum class Refusal {
  // The source, or any name the job looks up.
  LinkOnThePath,
  NoName,
  SourceNameEmpty,
  SourceIsASocket,
  WritesTheJobFile,
  // In place, and a destination replaced through a temporary file.
  OnlyARegularFileInPlace,
  TemporaryNameIsTheScreen,
  TemporaryNameWrittenByAJob,
  TemporaryNameNotARegularFile,
  TemporaryNameHeldForThisScreen,
  TemporaryNameHeldForAnotherScreen,
  TemporaryNameHeldForEitherScreen,
  TemporaryNameLeftOver,
  TemporaryNameUseUnknown,
  TemporaryNameTakenAndFreed,
  CannotBeCreatedInTheFolder,
  FolderKeepsTheName,
  NameCannotGo,
  CarriesWhatTheFolderDoesNotKeep,
  OwnerAndGroupUnknownHere,
  OwnerUnknownHere,
  GroupUnknownHere,
  // Another name, and letter 5.
  MovedSourceNotARegularFile,
  MovedSourceNameIsALink,
  DestinationIsAFolder,
  MovingIntoNotARegularFile,
  MovingIntoAMountedFile,
  PlantedDestination,
  DestinationNotWritable,
  DestinationAppendOnly,
  DestinationIsASocket,
  SourceCannotBeDeletedFromTheFolder,
  FolderKeepsTheSource,
  SourceCannotGo,
  // Under --backup.
  BackupNameNotARegularFile,
  BackupNameWrittenByAJob,
  NumberedBackupNameInUse,
  BackupNameIsAnotherNameOfTheFile,
  BackupNameTooLong,
  NextBackupNameUnknown,
  BackupNameIsAJobsName,
  BackupNameNotLookedUp,
  BackupWouldBeASecondName,
  MostNamesAlready,
  OwnerUnknownToTheKernel,
  ProtectedHardLinks,
  // What a killed run left beside a backup name, under the run's own name.
  LeftoverNotARegularFile,
  LeftoverIsAnotherNameOfTheFile,
  LeftoverIsAnotherNameOfTheOlderBackup,
  LeftoverIsAnOriginal,
  // No refusal: how many there are, so that a value without a row shows.
  Count,
};

// A refusal as a rule of the plan finds it.
struct Refused {
  Refusal what;
  // In the order of its row's names: a name as shown, a number, or the
  // phrase for the file or folder where one sentence serves several
  // ("the screen's folder", "the older backup MENU.BBS~").
  std::vector<std::string> names{};
  // The host's error, where a look got one.
  int hostError = 0;
  // The error number of the failed look, for a refusal that reports one.
  int errorNumber = 0;
  // The step the rule was held to, for a rule held at several steps.
  std::optional<FailurePlace> step{};
};

inline constexpr std::size_t MostNamesOfARefusal = 4;

// How a refusal stops its job, and its words.
struct RefusalRow {
  Refusal refusal;
  // Nothing: the failed look's.
  std::optional<int> errorNumber;
  // Nothing: the step's.
  std::optional<FailurePlace> place;
  // What each name is, in the order a Refused gives them; the words show
  // each where it says {name}.
  std::array<std::string_view, MostNamesOfARefusal> names;
  std::string_view words;
  Stop::Kind kind = Stop::Kind::Report;
};

std::span<const RefusalRow> RefusalRows();

// The stop of a refusal, by its row, with its names in its words.
Stop StopOf(const Refused& refused);

} // namespace qn
