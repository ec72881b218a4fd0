#include "convert/backup_leftovers.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "convert/refusals.h"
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
Refused LeftoverRefused(const NameFacts& leftover, const std::string& keptText,
                        const FileFacts& keptFile, const BackupNaming& backup,
                        const NameFacts& standing) {
  const std::string& name = leftover.text;
  const struct stat& kind = *leftover.lastComponent;
  if (!S_ISREG(kind.st_mode) || !leftover.file) {
    return {Refusal::LeftoverNotARegularFile, {name, backup.name}};
  }
  const struct stat& file = leftover.file->status;
  if (IsSameFile(file, keptFile.status)) {
    return {Refusal::LeftoverIsAnotherNameOfTheFile,
            {name, backup.name, keptText, SizeAndTime(file)}};
  }
  if (standing.lastComponent && S_ISREG(standing.lastComponent->st_mode) && standing.file &&
      IsSameFile(file, standing.file->status)) {
    return {Refusal::LeftoverIsAnotherNameOfTheOlderBackup, {name, backup.name, SizeAndTime(file)}};
  }
  return {Refusal::LeftoverIsAnOriginal, {name, backup.name, SizeAndTime(file)}};
}

} // namespace

std::optional<Stop> RefuseWhatAStoppedRunLeft(const std::string& keptText,
                                              const FileFacts& keptFile,
                                              const BackupNaming& backup) {
  if (backup.runsOwnNames.empty()) {
    return std::nullopt;
  }
  return StopOf(
      LeftoverRefused(backup.runsOwnNames.front(), keptText, keptFile, backup, backup.standing));
}

} // namespace qn
