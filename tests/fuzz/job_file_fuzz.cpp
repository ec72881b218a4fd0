// Any bytes as a job file: the reader never yields a field over its limit,
// never a field holding a line end (CR or LF) or a 0x1A, reads the file
// exactly as its twin with every line end written CR LF, and ends the run
// only with the range error.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "convert/screen_job.h"
#include "fuzz_check.h"
#include "io/chunk_stream.h"
#include "io/stop.h"
#include "io/text_reader.h"
#include "run/job_file.h"

namespace {

// Jobs read past any count: a short file must read as empty fields.
constexpr std::size_t JobsRead = 12;

void CheckField(const std::string& field, std::size_t limit) {
  FUZZ_CHECK(field.size() <= limit);
  FUZZ_CHECK(field.find('\r') == std::string::npos);
  FUZZ_CHECK(field.find('\n') == std::string::npos);
  FUZZ_CHECK(field.find('\x1A') == std::string::npos);
}

// What the reader makes of a job file: the count, or the error that ended
// the run, and every field it read.
struct Reading {
  qn::JobCount count;
  std::optional<int> endedWith;
  std::vector<std::string> fields;

  bool operator==(const Reading& other) const {
    return count.count == other.count.count && count.heldBackError == other.count.heldBackError &&
           endedWith == other.endedWith && fields == other.fields;
  }
};

Reading Read(std::span<const unsigned char> bytes) {
  qn::MemoryChunkSource source(bytes);
  qn::TextReader reader(source);
  Reading reading;
  try {
    reading.count = qn::ReadJobCount(reader);
    for (std::size_t i = 0; i < JobsRead; ++i) {
      qn::ScreenJob job{"x", "x", "x"};
      qn::ReadJob(reader, job);
      reading.fields.insert(reading.fields.end(),
                            {job.SourceName, job.DestName, job.OptionLetters});
    }
  } catch (const qn::Stop& failure) {
    reading.endedWith = failure.errorNumber;
  }
  return reading;
}

// The same text with each line end (CR, LF or CR LF) written as CR LF.
std::vector<unsigned char> CrLfTwin(std::span<const unsigned char> bytes) {
  std::vector<unsigned char> twin;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (!qn::IsLineEndByte(bytes[i])) {
      twin.push_back(bytes[i]);
      continue;
    }
    twin.insert(twin.end(), {qn::CarriageReturnByte, qn::LineFeedByte});
    if (bytes[i] == qn::CarriageReturnByte && i + 1 < bytes.size() &&
        bytes[i + 1] == qn::LineFeedByte) {
      ++i;
    }
  }
  return twin;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const unsigned char> bytes(data, size);
  const Reading reading = Read(bytes);
  FUZZ_CHECK(!reading.endedWith || *reading.endedWith == qn::RangeCheckError);
  if (!reading.endedWith) {
    const qn::JobCount& count = reading.count;
    FUZZ_CHECK(count.heldBackError == 0 || count.heldBackError == qn::InvalidNumericFormat);
    FUZZ_CHECK(count.heldBackError == 0 || count.count == 0);
    FUZZ_CHECK(reading.fields.size() == 3 * JobsRead);
    for (std::size_t i = 0; i < reading.fields.size(); ++i) {
      CheckField(reading.fields[i], i % 3 == 2 ? qn::MaxOptionLetters : qn::MaxNameLength);
    }
  }
  FUZZ_CHECK(Read(CrLfTwin(bytes)) == reading);
  return 0;
}
