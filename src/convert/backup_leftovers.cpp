#include "convert/backup_leftovers.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "io/error_numbers.h"
#include "io/own_files_only.h"

namespace qn {

namespace {

// As ls -l gives them, in the local time: what a sysop compares it with.
std::string SizeAndTime(const struct stat& file) {
  std::string words = std::to_string(file.st_size) + (file.st_size == 1 ? " byte" : " bytes");
  struct tm local {};
  std::array<char, 64> when{};
  if (::localtime_r(&file.st_mtim.tv_sec, &local) != nullptr &&
      std::strftime(when.data(), when.size(), "%Y-%m-%d %H:%M:%S %Z", &local) > 0) {
    words += ", modified ";
    words += when.data();
  }
  return words;
}

// What the leftover is, as far as its file tells, and what to do with it.
std::string LeftoverInWords(const NameFacts& leftover, const std::string& keptText,
                            const FileFacts& keptFile, const BackupNaming& backup,
                            const NameFacts& standing) {
  const std::string& name = leftover.text;
  const struct stat& kind = *leftover.lastComponent;
  if (!S_ISREG(kind.st_mode) || !leftover.file) {
    return name + " stands beside the backup name " + backup.name +
           " under the name a run gives a backup it is making, and is not a regular file, which "
           "no run leaves there: move it out of the way";
  }
  const struct stat& file = leftover.file->status;
  const std::string lead =
      name + ", beside the backup name " + backup.name + ", is a stopped run's leftover: ";
  if (IsSameFile(file, keptFile.status)) {
    return lead + "another name of " + keptText + " as it is (" + SizeAndTime(file) +
           "), which can be removed";
  }
  if (standing.lastComponent && S_ISREG(standing.lastComponent->st_mode) && standing.file &&
      IsSameFile(file, standing.file->status)) {
    return lead + "another name of the older backup " + backup.name + " (" + SizeAndTime(file) +
           "), which can be removed";
  }
  return lead + "a file on its own, the screen as a stopped run left it (" + SizeAndTime(file) +
         "), the original of a screen that a killed run converted: rename it to " + backup.name +
         ", or remove it once it is not wanted";
}

} // namespace

std::optional<Stop> RefuseWhatAStoppedRunLeft(const std::string& keptText,
                                              const FileFacts& keptFile,
                                              const BackupNaming& backup) {
  if (backup.runsOwnNames.empty()) {
    return std::nullopt;
  }
  return Stop{
      Stop::Kind::Report, AccessDenied, FailurePlace::BackupKeep, 0,
      LeftoverInWords(backup.runsOwnNames.front(), keptText, keptFile, backup, backup.standing)};
}

} // namespace qn
