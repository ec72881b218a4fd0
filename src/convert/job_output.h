#pragma once

#include <memory>
#include <optional>

#include "convert/screen_job.h"
#include "io/chunk_stream.h"
#include "io/screen_destination.h"
#include "io/screen_source.h"

namespace qn {

// Where a job's result goes.
struct JobOutput {
  // Two names: the destination itself.
  std::optional<DestinationOpening> destination;
  // In place: the temporary file, and the screen's name that it then takes.
  std::unique_ptr<TemporaryScreen> temporary;
  std::optional<ResolvedName> screenName;

  bool InPlace() const { return temporary != nullptr; }
  FileChunkSink& Sink();
};

// Decided once the source is open. Equal names, and names that differ as
// text but lead to the source (another path, a link), convert in place, so
// that the source is never truncated while it is read. Before anything is
// created, an in-place job ends the run with "access denied" when the
// source is not a regular file or its temporary name leads to the source.
JobOutput OpenJobOutput(const ScreenJob& names, const ScreenSource& source);

} // namespace qn
