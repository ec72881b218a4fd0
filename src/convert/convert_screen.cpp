#include "convert/convert_screen.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>

#include "convert/job_plan.h"
#include "convert/option_letters.h"
#include "convert/sauce_left_out.h"
#include "io/backup_link.h"
#include "io/created_file.h"
#include "io/job_files.h"
#include "io/still_the_same_file.h"
#include "io/stop.h"
#include "io/text_reader.h"
#include "io/text_writer.h"

namespace qn {

namespace {

// What the run says of a source it cannot open, the name between the two.
constexpr std::string_view MissingSourceBefore = "Input file ";
constexpr std::string_view MissingSourceAfter = "not present.  Aborting!";

} // namespace

std::string MissingSourceMessage(std::string_view sourceName) {
  std::string message(MissingSourceBefore);
  message += sourceName;
  message += MissingSourceAfter;
  return message;
}

namespace {

constexpr int StatusRow = 8;

// "Processing NAME" on row 8, over whatever the previous job left there.
void ShowStatusLine(Console& console, std::string_view sourceName) {
  console.GotoXY(1, StatusRow);
  console.SetBackground(Black);
  console.SetForeground(Red);
  console.Write("Processing ");
  console.SetForeground(Yellow);
  console.WriteName(sourceName);
  console.Flush();
}

// Says, with the bell, that the job's source is not there, where the cursor
// stands and in the colours of the moment: the run then ends with the
// failure's number as its status.
void ShowMissingSource(Console& console, std::string_view sourceName) {
  console.StartMessage();
  console.Write("\a");
  console.Write(MissingSourceBefore);
  console.WriteName(sourceName);
  console.Write(MissingSourceAfter);
  console.WriteLineEnd();
}

// Where a job's result goes: a file the job creates (a new destination, or
// in place the temporary file that then takes the screen's name), or an
// existing destination written over.
struct JobOutput {
  std::unique_ptr<CreatedFile> created;
  std::optional<ExistingDestination> existing;
  // Under --backup, an existing destination replaced through `created`.
  std::optional<DestinationToReplace> replaced;

  FileChunkSink& Sink();
};

FileChunkSink& JobOutput::Sink() {
  if (created) {
    return created->File();
  }
  return *existing->file;
}

// Under --backup: the existing destination stays as it is, locked, and the
// result is written to the temporary file beside it, as in place.
std::optional<JobOutput> OpenReplacedDestination(const FileSystemView& view, JobPlan& plan,
                                                 std::size_t chunkSize) {
  JobOutput output;
  output.replaced = OpenDestinationToReplace(plan.destination);
  if (!output.replaced) {
    return std::nullopt;
  }
  output.created = CreatedFile::Create(std::move(*plan.temporary.asWritten), chunkSize);
  if (!output.created) {
    throw TemporaryNameTakenMeanwhile(view, plan);
  }
  return output;
}

std::optional<JobOutput> OpenJobOutput(const FileSystemView& view, JobPlan& plan,
                                       std::size_t chunkSize) {
  if (plan.replacesDestination) {
    return OpenReplacedDestination(view, plan, chunkSize);
  }
  JobOutput output;
  if (plan.inPlace) {
    // The temporary name is the job's lock: whatever stands there may be
    // another run's unfinished file, and is left alone.
    output.created = CreatedFile::Create(std::move(*plan.temporary.asWritten), chunkSize);
    if (!output.created) {
      throw TemporaryNameTakenMeanwhile(view, plan);
    }
    return output;
  }
  if (!plan.destination.file) {
    // Something that appeared under the name since the plan is never
    // written into.
    output.created =
        CreatedFile::Create(ResolvedName{SameFolder(plan.destination.AfterLinks().folder),
                                         plan.destination.AfterLinks().leaf},
                            chunkSize);
    if (!output.created) {
      return std::nullopt;
    }
    return output;
  }
  output.existing = OpenExistingDestination(plan.destination, chunkSize);
  if (!output.existing) {
    return std::nullopt;
  }
  return output;
}

// The backup name a plan chose, as the step that makes it takes it.
std::optional<KeptName> KeptNameOf(const std::optional<BackupNaming>& backup) {
  if (!backup) {
    return std::nullopt;
  }
  return backup->kept;
}

void FinishJobOutput(JobOutput& output, const JobPlan& plan, int sourceFd, const FileSnapshot& read,
                     JobOutcome& outcome) {
  // The source goes only once the result is on disk under its name, so
  // that a crash leaves one of the two whole.
  const bool takesThePlaceOfTheSource = plan.inPlace || plan.deleteSource;
  if (output.replaced) {
    // The new destination is the old one's twin, and takes its place as a
    // converted screen takes the screen's: in one rename, with the old one
    // kept first. With letter 5 the result stands once the source is gone.
    CreatedFile& created = *output.created;
    created.Complete(plan.rights, output.replaced->file.Get(), true);
    created.Replace(plan.Screen(), output.replaced->opened, outcome.result, KeptNameOf(plan.backup),
                    !plan.deleteSource);
    return;
  }
  if (output.created) {
    CreatedFile& created = *output.created;
    // Only now, complete, does it get who may open it.
    created.Complete(plan.rights, sourceFd, takesThePlaceOfTheSource);
    if (plan.inPlace) {
      // One rename replaces the screen in a single step: whatever fails
      // before it, the screen is as it was.
      created.Replace(plan.Screen(), read, outcome.result, KeptNameOf(plan.backup));
      return;
    }
    if (plan.deleteSource) {
      FlushFolder(created.Name().folder);
    }
    created.Keep(outcome.result);
  } else {
    ExistingDestination& destination = *output.existing;
    if (plan.deleteSource && destination.regular) {
      destination.file->Sync();
      FlushFolder(plan.destination.AfterLinks().folder);
    }
    destination.file->Close();
  }
  if (!plan.deleteSource) {
    outcome.result.Stands();
  }
}

// What stops a job whose names no longer hold what the plan found, before
// anything is created.
Stop StopOfChangedName(NameChanged changed, int hostError) {
  switch (changed) {
  case NameChanged::Gone:
    // Another run took the screen away (letter 5) since the plan.
    return Stop{Stop::Kind::SourceNotOpened, FileNotFound, FailurePlace::SourceRead, ENOENT};
  case NameChanged::NotOpened:
    return Stop{Stop::Kind::SourceNotOpened,
                ErrorNumberOfHostError(hostError, FileOperation::Other), FailurePlace::SourceRead,
                hostError};
  case NameChanged::No:
  case NameChanged::Another:
    break;
  }
  return ReportOf(AccessDenied, FailurePlace::ScreenChanged);
}

// Carries the plan out; a failed file operation throws its stop.
std::optional<Stop> CarryOut(const FileSystemView& view, JobPlan& plan, std::string_view letters,
                             bool stripSauce, JobOutcome& outcome) {
  SourceOpening opening = OpenPlannedSource(plan.source);
  if (!opening.source) {
    return StopOfChangedName(opening.changed, opening.hostError);
  }
  ScreenSource& source = *opening.source;
  const FileSnapshot read = SnapshotOf(source.opened);
  // Its end is read before anything is created, as a read of it may fail.
  SourceWithoutSauce screen(source, stripSauce);
  const std::size_t chunkSize =
      ChunkSizeForResultOf(static_cast<std::uint64_t>(std::max<off_t>(source.opened.st_size, 0)));
  std::optional<JobOutput> output = OpenJobOutput(view, plan, chunkSize);
  if (!output) {
    return StopOfChangedName(NameChanged::Another, 0);
  }

  TextWriter writer(output->Sink(), output->Sink().ChunkSize());
  TextReader reader(screen.Source(), source.chunkSize);
  // A source whose end moved stops the job as a read that fails at its
  // end: a destination written over keeps what such a read leaves in it.
  WriteScreenLayout(reader, writer, letters, [&screen] { screen.ConfirmTheEndStillHolds(); });
  writer.Close();

  FinishJobOutput(*output, plan, source.file->Fd(), read, outcome);
  // The destination stays locked until the source is gone: a second run
  // that wrote it meanwhile would leave the screen nowhere.
  if (plan.deleteSource && !plan.inPlace) {
    if (const std::optional<KeptName> backup = KeptNameOf(plan.sourceBackup)) {
      // The step under way keeps the source now.
      outcome.names.kept = plan.source.text;
      outcome.names.backup = plan.sourceBackup->name;
      MoveTheSourceToItsBackup(*plan.source.asWritten, read, *backup, outcome.result);
    } else {
      DeleteSource(*plan.source.asWritten, read, outcome.result);
    }
  }
  return std::nullopt;
}

} // namespace

JobOutcome ConvertScreen(const ScreenJob& job, JobNaming naming, const FileSystemView& files,
                         Console& console, const ConversionOptions& options) {
  JobOutcome outcome{std::nullopt, NamesShown(job, naming), NamesItChanges(naming), {}};
  JobPlan plan = PlanJob(std::move(naming), files);
  outcome.stop = plan.stop;
  if (!outcome.stop || outcome.stop->kind != Stop::Kind::SourceNotOpened) {
    ShowStatusLine(console, job.SourceName);
  }
  if (!outcome.stop) {
    try {
      outcome.stop = CarryOut(files, plan, job.OptionLetters, options.stripSauce, outcome);
    } catch (const Stop& stop) {
      // Whatever the job had begun is cleaned up by now.
      outcome.stop = stop;
    }
  }
  if (outcome.stop && outcome.stop->kind == Stop::Kind::SourceNotOpened) {
    ShowMissingSource(console, job.SourceName);
  }
  return outcome;
}

} // namespace qn
