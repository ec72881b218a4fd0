#include "convert/convert_screen.h"

#include "convert/job_output.h"
#include "convert/option_letters.h"
#include "convert/screen_layout.h"
#include "convert/status_line.h"
#include "io/error_numbers.h"
#include "io/fatal_report.h"
#include "io/screen_replacement.h"
#include "io/screen_source.h"
#include "io/text_reader.h"
#include "io/text_writer.h"

namespace qn {

void ConvertScreen(const ScreenJob& job, Console& console) {
  const ScreenJob names = job;
  const bool deleteSource = IsOptionSet(names.OptionLetters, OptDeleteSource);

  SourceOpening opening = OpenScreenSource(names.SourceName);
  if (!opening.source && !opening.refusedLink) {
    AbortForMissingSource(console, names.SourceName);
  }
  ShowStatusLine(console, names.SourceName);
  if (opening.refusedLink) {
    FatalReport(AccessDenied, FailurePlace::LinkRefused);
  }
  ScreenSource& source = *opening.source;
  const FileSnapshot read = SnapshotOf(source.opened);

  JobOutput output = OpenJobOutput(names, source);
  TextWriter writer(output.Sink(), output.Sink().ChunkSize());
  TextReader reader(*source.file, source.chunkSize);
  WriteScreenLayout(reader, writer, names.OptionLetters);
  source.file->Close();
  writer.Close();

  if (output.InPlace()) {
    // One rename replaces the screen in a single step: whatever fails
    // before it, the screen is as it was.
    output.temporary->Complete(source.opened.st_mode & 07777);
    PutConvertedInPlace(*output.temporary, *output.screenName, read);
    return;
  }
  DestinationOpening& destination = *output.destination;
  // The source goes only once the result is on disk under its name, so
  // that a crash leaves one of the two whole.
  if (deleteSource && destination.regular) {
    destination.file->Sync();
    FlushFolder(destination.where->folder);
  }
  destination.file->Close();
  if (deleteSource) {
    DeleteSource(source.name, read);
  }
}

} // namespace qn
