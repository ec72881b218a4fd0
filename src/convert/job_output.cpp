#include "convert/job_output.h"

#include <algorithm>

#include "io/text_reader.h"

namespace qn {

FileChunkSink& JobOutput::Sink() {
  if (temporary) {
    return temporary->File();
  }
  return *destination->file;
}

std::optional<JobOutput> OpenJobOutput(JobPlan& plan, const ScreenSource& source) {
  JobOutput output;
  // The result is at most seven bytes longer than the source.
  const std::size_t pieceSize =
      PieceForFileOf(static_cast<std::uint64_t>(std::max<off_t>(source.opened.st_size, 0)) + 7);
  if (plan.inPlace) {
    output.temporary =
        TemporaryScreen::Create(std::move(*plan.temporary.asWritten), source.opened, pieceSize);
    return output;
  }
  // With letter 5 the destination takes the source's place, and who may
  // read it with it.
  output.destination =
      OpenPlannedDestination(plan.destination, source.opened.st_mode & 0777,
                             plan.deleteSource ? source.file->Fd() : -1, pieceSize);
  if (!output.destination) {
    return std::nullopt;
  }
  return output;
}

} // namespace qn
