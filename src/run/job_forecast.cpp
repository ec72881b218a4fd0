/*
 * Works out how far one job would get and in which words it would stop. ForecastJob finds the
 * source, then the destination, and goes on to ForecastInPlace when both are one file, or else to
 * ForecastDestination; the first obstacle met becomes the stop. EarlierJobs carries what former
 * jobs would create and delete, so the jobs have to be forecast in the run's order with one shared
 * object.
 */
#include "run/job_forecast.h"

#include <algorithm>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "convert/option_letters.h"
#include "convert/temp_name.h"
#include "io/error_numbers.h"
#include "io/fatal_report.h"
#include "io/resolved_name.h"

namespace qn {

namespace {

// A name found on disk: its status after links and where it lies.
struct Found {
  NameFailure failure;
  bool resolved = false;
  std::optional<struct stat> info;
  std::optional<ResolvedName> where; // after links
  std::optional<ResolvedName> name;  // as written, its folders resolved
  std::string key;                   // the folder and name after links
  std::string nameKey;               // the folder and name as written
};

// The folder counts by device and inode, so two spellings of one path give the same key, such as
// 2049:77/OUT.ANS. The leaf is plain text, which lets a file that does not exist yet have a key
// too.
std::string KeyOf(const ResolvedName& name) {
  struct stat folder {};
  ::fstat(name.folder.Get(), &folder);
  return std::to_string(folder.st_dev) + ":" + std::to_string(folder.st_ino) + "/" + name.leaf;
}

// At most one of createdBy and deletedBy comes back above 0. The keys, where and name are filled
// only when resolved is true; info can be empty even then, for a name with no file.
Found Find(const std::string& text, const EarlierJobs& earlier, int& createdBy, int& deletedBy) {
  Found found;
  NameLookup lookup = ResolveName(text);
  createdBy = deletedBy = 0;
  if (!lookup.name) {
    found.failure = lookup.failure;
    return found;
  }
  LeafStatus status = StatFollowingLinks(*lookup.name);
  if (!status.where) {
    found.failure = status.failure;
    return found;
  }
  found.resolved = true;
  found.info = status.info;
  // Both keys are made before the moves below, which take the folders away from status and lookup.
  found.key = KeyOf(*status.where);
  found.nameKey = KeyOf(*lookup.name);
  found.where = std::move(status.where);
  found.name = std::move(lookup.name);
  // Both keys are tried because ForecastJob notes a creation under the name after links and a
  // deletion under the name as written. The highest job number wins, and 0 means that no earlier
  // job changed the name.
  const auto latest = [&](const std::map<std::string, int>& changes) {
    int job = 0;
    for (const std::string& key : {found.key, found.nameKey}) {
      if (const auto change = changes.find(key); change != changes.end()) {
        job = std::max(job, change->second);
      }
    }
    return job;
  };
  // Created by job 1 and deleted by job 2 gives deletedBy 2 and createdBy 0; created once more by
  // job 3, it gives createdBy 3 and deletedBy 0.
  createdBy = latest(earlier.createdBy);
  // Whichever job came last decides: a later creation brings the name back.
  if (const int deleted = latest(earlier.deletedBy); deleted > createdBy) {
    deletedBy = deleted;
    // The file may still be on disk now, but it will be gone when the run reaches this job.
    found.info.reset();
    createdBy = 0;
  }
  return found;
}

std::string Describe(const Found& found, int createdBy) {
  if (!found.resolved) {
    if (found.failure.refusedLink) {
      return "a link the run would refuse (another user's link)";
    }
    return found.failure.errorNumber == PathNotFound ? "a folder on the path is missing"
                                                     : "cannot be looked up";
  }
  // This comes before the look at info, which shows the disk as it is now: no file yet, or an
  // older one.
  if (createdBy > 0) {
    return "written by job " + std::to_string(createdBy);
  }
  if (!found.info) {
    return "missing";
  }
  if (S_ISDIR(found.info->st_mode)) {
    return "a folder";
  }
  if (S_ISREG(found.info->st_mode)) {
    const auto size = found.info->st_size;
    return "a regular file of " + std::to_string(size) + (size == 1 ? " byte" : " bytes");
  }
  if (S_ISFIFO(found.info->st_mode)) {
    return "not a regular file (a FIFO)";
  }
  return "not a regular file (a device)";
}

// AT_EACCESS asks for the effective user, by whom an open is judged; without it the real user
// would be asked.
bool MayAccess(const ResolvedName& name, int mode) {
  return ::faccessat(name.folder.Get(), name.leaf.c_str(), mode, AT_EACCESS) == 0;
}

// Creating, renaming or deleting a name takes write and search permission on its folder, not on
// the file.
bool MayChangeFolder(const ResolvedName& name) {
  return ::faccessat(name.folder.Get(), ".", W_OK | X_OK, AT_EACCESS) == 0;
}

ForecastStop Fatal(int errorNumber, FailurePlace place, std::string reason) {
  std::string report = FatalReportText(FatalFailure{errorNumber, place});
  // Cuts the line ends off the report's tail. If the text held nothing else, npos + 1 would be 0
  // and all of it would go.
  report.erase(report.find_last_not_of("\r\n") + 1);
  return {std::move(report), errorNumber, std::move(reason)};
}

// An inode number is unique only within one file system, so the device has to match too.
bool SameFile(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// The slash stays: A/B.ANS gives A/ and a bare B.ANS gives an empty view. The view points into the
// caller's text and must not outlive it.
std::string_view FolderTextOf(std::string_view name) {
  const std::size_t slash = name.find_last_of('/');
  return slash == std::string_view::npos ? std::string_view() : name.substr(0, slash + 1);
}

// The in-place half: the temporary name must be free and on the screen's
// own file system.
std::optional<ForecastStop> ForecastInPlace(const ScreenJob& job, const Found& source,
                                            const Found& screen, JobForecast& forecast,
                                            const EarlierJobs& earlier) {
  const std::string tempName = TempNameFor(job.DestName);
  forecast.temporaryName = tempName;
  // info can be empty here, when an earlier job is still to write the source; then there is no
  // file type to test.
  if (source.info && !S_ISREG(source.info->st_mode)) {
    return Fatal(AccessDenied, FailurePlace::InPlaceNotRegular,
                 "only a regular file is converted in place");
  }
  if (tempName == job.DestName) {
    return Fatal(AccessDenied, FailurePlace::TempNameIsSource,
                 "the temporary name " + tempName + " is the screen itself");
  }
  ResolvedName temporary;
  const std::string_view folder = FolderTextOf(tempName);
  // Where both names have the same folder text, the screen's folder serves again without a second
  // lookup. The size test keeps the leaf from being empty.
  if (folder == FolderTextOf(job.DestName) && tempName.size() > folder.size()) {
    temporary = ResolvedName{SameFolder(screen.name->folder), tempName.substr(folder.size())};
  } else {
    NameLookup lookup = ResolveName(tempName);
    if (!lookup.name) {
      return lookup.failure.refusedLink
                 ? Fatal(AccessDenied, FailurePlace::LinkRefused,
                         "the temporary name's path holds a link the run would refuse")
                 : Fatal(lookup.failure.errorNumber, FailurePlace::DestinationCreate,
                         "the temporary name's folder cannot be reached");
    }
    temporary = std::move(*lookup.name);
  }
  struct stat standing {};
  // Links are not followed here, so even a link that leads nowhere counts as a name in use. A name
  // that an earlier job deletes counts as free, though it is still on disk.
  if (::fstatat(temporary.folder.Get(), temporary.leaf.c_str(), &standing, AT_SYMLINK_NOFOLLOW) ==
          0 &&
      earlier.deletedBy.count(KeyOf(temporary)) == 0) {
    struct stat followed {};
    // The second look does follow links: a temporary name that leads to the source gets a
    // different report from one that some other file holds.
    if (source.info &&
        ::fstatat(temporary.folder.Get(), temporary.leaf.c_str(), &followed, 0) == 0 &&
        SameFile(followed, *source.info)) {
      return Fatal(AccessDenied, FailurePlace::TempNameIsSource,
                   "the temporary name " + tempName + " is the screen itself");
    }
    return Fatal(AccessDenied, FailurePlace::TempNameInUse,
                 "the temporary name " + tempName +
                     " is already in use: a second run's file, or a leftover to remove");
  }
  if (!MayChangeFolder(temporary)) {
    return Fatal(AccessDenied, FailurePlace::DestinationCreate,
                 "the temporary file " + tempName + " cannot be created in its folder");
  }
  struct stat temporaryFolder {};
  struct stat screenFolder {};
  // A rename cannot cross file systems, so the two folders must lie on the same device.
  if (::fstat(temporary.folder.Get(), &temporaryFolder) == 0 &&
      ::fstat(screen.name->folder.Get(), &screenFolder) == 0 &&
      temporaryFolder.st_dev != screenFolder.st_dev) {
    return Fatal(NotSameDevice, FailurePlace::TempRename,
                 "the temporary name " + tempName + " is on another file system than the screen");
  }
  return std::nullopt;
}

std::optional<ForecastStop> ForecastDestination(const Found& destination, int destCreatedBy) {
  if (!destination.resolved) {
    return destination.failure.refusedLink
               ? Fatal(AccessDenied, FailurePlace::LinkRefused,
                       "the destination's path holds a link the run would refuse")
               : Fatal(destination.failure.errorNumber, FailurePlace::DestinationCreate,
                       destination.failure.errorNumber == PathNotFound
                           ? "a folder on the destination's path is missing"
                           : "the destination cannot be created");
  }
  // An earlier job will have written the destination by then, so what the disk shows now does not
  // count.
  if (destCreatedBy > 0) {
    return std::nullopt;
  }
  if (!destination.info) {
    // where is the place after links, so for a link to a missing file it is the target's folder
    // that must accept a new name. A destination deleted by an earlier job comes this way too.
    if (!MayChangeFolder(*destination.where)) {
      return Fatal(AccessDenied, FailurePlace::DestinationCreate,
                   "the destination cannot be created in its folder");
    }
    return std::nullopt;
  }
  if (S_ISDIR(destination.info->st_mode)) {
    return Fatal(AccessDenied, FailurePlace::DestinationCreate, "the destination is a folder");
  }
  if (S_ISFIFO(destination.info->st_mode)) {
    return Fatal(AccessDenied, FailurePlace::DestinationCreate,
                 "the destination is a FIFO, which the run does not wait for: unless something "
                 "reads it at that moment, the job stops here");
  }
  if (!MayAccess(*destination.where, W_OK)) {
    return Fatal(AccessDenied, FailurePlace::DestinationCreate,
                 "the destination may not be written");
  }
  return std::nullopt;
}

} // namespace

JobForecast ForecastJob(const ScreenJob& job, int jobNumber, EarlierJobs& earlier) {
  JobForecast forecast;
  int sourceCreatedBy = 0;
  int sourceDeletedBy = 0;
  const Found source = Find(job.SourceName, earlier, sourceCreatedBy, sourceDeletedBy);
  forecast.source = sourceDeletedBy > 0 ? "deleted by job " + std::to_string(sourceDeletedBy)
                                        : Describe(source, sourceCreatedBy);

  // A source that an earlier job writes passes without a permission test, since it may not be on
  // disk yet.
  const bool readable =
      source.resolved && (sourceCreatedBy > 0 || (source.info && !S_ISDIR(source.info->st_mode) &&
                                                  MayAccess(*source.where, R_OK)));
  if (!source.resolved && source.failure.refusedLink) {
    forecast.stop = Fatal(AccessDenied, FailurePlace::LinkRefused,
                          "the source's path holds a link the run would refuse");
    return forecast;
  }
  if (!readable) {
    forecast.stop = ForecastStop{"Input file " + job.SourceName + "not present.  Aborting!", 0,
                                 "the source cannot be opened"};
    return forecast;
  }

  const bool sameText = job.SourceName == job.DestName;
  // When both names are the same text the second Find is left out, and the source's creator stands
  // for the destination too.
  int destCreatedBy = sourceCreatedBy;
  int destDeletedBy = 0;
  const Found destination =
      sameText ? Found{} : Find(job.DestName, earlier, destCreatedBy, destDeletedBy);
  // Different names can still lead to one file, such as two hard links or a link and its target;
  // device and inode show it.
  const bool inPlace =
      sameText || (destination.info && source.info && SameFile(*destination.info, *source.info) &&
                   destCreatedBy == 0);
  forecast.destination =
      sameText ? forecast.source
               : (destDeletedBy > 0 ? "deleted by job " + std::to_string(destDeletedBy)
                                    : Describe(destination, destCreatedBy));

  if (inPlace) {
    // With equal texts destination is an empty Found, so the screen has to be taken from source.
    const Found& screen = sameText ? source : destination;
    if (!screen.name) {
      return forecast;
    }
    forecast.stop = ForecastInPlace(job, source, screen, forecast, earlier);
    return forecast;
  }
  forecast.stop = ForecastDestination(destination, destCreatedBy);
  if (forecast.stop) {
    return forecast;
  }
  const bool deleteSource = IsOptionSet(job.OptionLetters, OptDeleteSource);
  // The folder of the name as written is asked, not that of a link's target, to match the key the
  // deletion is noted under.
  if (deleteSource && !MayChangeFolder(*source.name)) {
    forecast.stop = Fatal(AccessDenied, FailurePlace::SourceDelete,
                          "the source's folder does not let it be deleted");
    return forecast;
  }
  // Only a job that converts to another file without a stop gets here, so a failed job leaves no
  // trace for later ones.
  earlier.createdBy[destination.key] = jobNumber;
  if (deleteSource) {
    earlier.deletedBy[source.nameKey] = jobNumber;
  }
  return forecast;
}

} // namespace qn
