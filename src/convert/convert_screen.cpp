#include "convert/convert_screen.h"

#include <memory>

#include "convert/destination_plan.h"
#include "convert/option_letters.h"
#include "convert/screen_layout.h"
#include "convert/status_line.h"
#include "io/file_ops.h"
#include "io/file_streams.h"
#include "io/text_reader.h"
#include "io/text_writer.h"

namespace qn {

namespace {

std::unique_ptr<FileChunkSink> CreateDestination(const DestinationPlan& plan,
                                                 const FileChunkSource& source) {
  if (!plan.SameName) {
    return FileChunkSink::Create(plan.WriteName);
  }
  // Whatever stands under the temporary name goes first, so that the new
  // file is ours alone.
  RemoveNameIfPresent(plan.WriteName);
  return FileChunkSink::CreateReplacementFor(plan.WriteName, source.Info());
}

} // namespace

void ConvertScreen(const ScreenJob& job, Console& console) {
  const ScreenJob names = job;
  const bool deleteSource = IsOptionSet(names.OptionLetters, OptDeleteSource);

  auto source = FileChunkSource::Open(names.SourceName, FailurePlace::SourceRead);
  if (!source) {
    AbortForMissingSource(console, names.SourceName);
  }
  ShowStatusLine(console, names.SourceName);

  const DestinationPlan plan =
      PlanDestination(names, FileIdentity{source->Info().st_dev, source->Info().st_ino});
  auto destination = CreateDestination(plan, *source);
  TextWriter writer(*destination);
  TextReader reader(*source);
  WriteScreenLayout(reader, writer, names.OptionLetters);

  source->Close();
  writer.Close();
  // The source is replaced or deleted only once the result is on disk, so
  // that a crash leaves one of the two whole.
  if (plan.SameName || deleteSource) {
    destination->Sync();
  }
  destination->Close();

  // One rename replaces the source in a single step: if it fails, the
  // source is as it was and the result stays under the temporary name.
  if (plan.SameName) {
    RenameFile(plan.WriteName, plan.SavedName);
  } else if (deleteSource) {
    DeleteFile(names.SourceName);
  }
}

} // namespace qn
