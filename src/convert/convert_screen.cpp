#include "convert/convert_screen.h"

#include "convert/block_filter.h"
#include "convert/status_line.h"
#include "io/file_streams.h"
#include "io/text_reader.h"
#include "io/text_writer.h"

namespace qn {

void ConvertScreen(const ScreenJob& job, Console& console) {
  const std::string sourceName = job.SourceName;
  const std::string destinationName = job.DestName;

  auto source = FileChunkSource::Open(sourceName, FailurePlace::SourceRead);
  if (!source) {
    AbortForMissingSource(console, sourceName);
  }
  ShowStatusLine(console, sourceName);

  auto destination = FileChunkSink::Create(destinationName);
  TextWriter writer(*destination);
  TextReader reader(*source);
  FilterBlocks(reader, writer);

  source->Close();
  writer.Close();
  destination->Close();
}

} // namespace qn
