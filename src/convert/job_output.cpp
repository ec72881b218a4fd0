#include "convert/job_output.h"

#include <string>
#include <string_view>

#include "convert/temp_name.h"
#include "io/error_numbers.h"
#include "io/fatal_report.h"
#include "io/own_files_only.h"

namespace qn {

namespace {

std::string_view FolderTextOf(std::string_view name) {
  const std::size_t slash = name.find_last_of('/');
  return slash == std::string_view::npos ? std::string_view() : name.substr(0, slash + 1);
}

// The temporary name lies in the destination's own folder unless its first
// "." is in a folder part; only then are its folders looked up apart.
ResolvedName ResolveTemporaryName(const std::string& tempName, const std::string& destName,
                                  const ResolvedName& screen) {
  const std::string_view folder = FolderTextOf(tempName);
  const std::string_view leaf = std::string_view(tempName).substr(folder.size());
  if (folder == FolderTextOf(destName) && !leaf.empty()) {
    return ResolvedName{SameFolder(screen.folder), std::string(leaf)};
  }
  NameLookup lookup = ResolveName(tempName);
  if (!lookup.name) {
    ReportNameFailure(lookup.failure, FailurePlace::DestinationCreate);
  }
  return std::move(*lookup.name);
}

JobOutput ConvertInPlace(const ScreenJob& names, const ScreenSource& source, ResolvedName screen) {
  if (!MayConvertInPlace(source.opened)) {
    FatalReport(AccessDenied, FailurePlace::InPlaceNotRegular);
  }
  const std::string tempName = TempNameFor(names.DestName);
  if (tempName == names.DestName) {
    FatalReport(AccessDenied, FailurePlace::TempNameIsSource);
  }
  ResolvedName temporary = ResolveTemporaryName(tempName, names.DestName, screen);
  if (const auto standing = StatusOf(temporary); standing &&
                                                 standing->st_dev == source.opened.st_dev &&
                                                 standing->st_ino == source.opened.st_ino) {
    FatalReport(AccessDenied, FailurePlace::TempNameIsSource);
  }
  JobOutput output;
  output.temporary = TemporaryScreen::Create(std::move(temporary), source.opened);
  output.screenName = std::move(screen);
  return output;
}

} // namespace

FileChunkSink& JobOutput::Sink() {
  if (temporary) {
    return temporary->File();
  }
  return *destination->file;
}

JobOutput OpenJobOutput(const ScreenJob& names, const ScreenSource& source) {
  if (names.SourceName == names.DestName) {
    return ConvertInPlace(names, source,
                          ResolvedName{SameFolder(source.name.folder), source.name.leaf});
  }
  DestinationOpening destination = OpenScreenDestination(names.DestName, source);
  if (!destination.file) {
    return ConvertInPlace(names, source, std::move(destination.name));
  }
  JobOutput output;
  output.destination = std::move(destination);
  return output;
}

} // namespace qn
