// Any bytes as a job file: the reader never yields a field over its limit,
// never a field holding the line end that closed it, and ends the run only
// with the range error.
#include <cstddef>
#include <cstdint>
#include <span>

#include "convert/screen_job.h"
#include "fuzz_check.h"
#include "io/error_numbers.h"
#include "io/fatal_report.h"
#include "io/memory_streams.h"
#include "io/text_reader.h"
#include "run/job_file.h"

namespace {

void CheckField(const std::string& field, std::size_t limit) {
  FUZZ_CHECK(field.size() <= limit);
  FUZZ_CHECK(field.find('\r') == std::string::npos);
  FUZZ_CHECK(field.find('\x1A') == std::string::npos);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qn::MemoryChunkSource source(std::span<const unsigned char>(data, size));
  qn::TextReader reader(source);
  try {
    const qn::JobCount count = qn::ReadJobCount(reader);
    FUZZ_CHECK(count.heldBackError == 0 || count.heldBackError == qn::InvalidNumericFormat);
    FUZZ_CHECK(count.heldBackError == 0 || count.count == 0);
    // Read past any count: a short file must read as empty fields.
    for (int i = 0; i < 12; ++i) {
      qn::ScreenJob job{"x", "x", "x"};
      qn::ReadJob(reader, job);
      CheckField(job.SourceName, qn::MaxNameLength);
      CheckField(job.DestName, qn::MaxNameLength);
      CheckField(job.OptionLetters, qn::MaxOptionLetters);
    }
  } catch (const qn::FatalFailure& failure) {
    FUZZ_CHECK(failure.errorNumber == qn::RangeCheckError);
  }
  return 0;
}
