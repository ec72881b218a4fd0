/*
 * Foresees one job's screen and puts the result into words. CheckScreen reads the source through
 * the view, leaves the SAUCE record out first when the options ask for it, and hands the bytes to
 * ForecastScreen. What follows only reads that forecast: the helpers above turn its offsets and
 * counts into phrases, and CheckScreen sorts them into plain lines, notes and warnings. The size
 * and result foreseen are returned too, for later jobs that read this job's output. Without a
 * forecast, one line says why and nothing else is filled in.
 */
#include "run/screen_check.h"

#include <optional>
#include <string>
#include <sys/stat.h>
#include <utility>

#include "convert/block_filter.h"
#include "convert/sauce_left_out.h"
#include "run/check_words.h"
#include "run/screen_forecast.h"

namespace qn {

namespace {

// A tail the run leaves out is lost only where the source goes: in place,
// or deleted by letter 5, unless --backup keeps the whole file under its
// backup name. A block or less after the end is the usual leftover of an
// editor or a transfer.
void WarnOfALostTail(const ScreenJob& job, const JobPlan& plan, int number,
                     const ScreenForecast& forecast, const std::optional<SauceRecord>& leftOut,
                     std::uint64_t fileSize, CheckFindings& findings) {
  // The marker or end byte itself is not counted: with 1000 source bytes and a marker at offset
  // 600, 1000 - 602 = 398 bytes come after it.
  const std::uint64_t after = forecast.BytesAfterTheEnd();
  const bool sourceGoes = plan.inPlace ? !plan.backup : plan.deleteSource && !plan.sourceBackup;
  if (!sourceGoes || after <= BlockSize) {
    return;
  }
  const std::string what =
      plan.inPlace
          ? JobInWords(number) + " converts " + Quoted(job.DestName) + " in place"
          : JobInWords(number) + " deletes its source " + Quoted(job.SourceName) + " (letter 5)";
  // None of the record is kept when the copy ends at or before the record's start. A copy that
  // ends inside the record keeps part of it, and the phrase is left out.
  const bool sauceAmongThem = forecast.sauce && forecast.sauceBytesKept == 0;
  findings.Warn(what + ", and the copy ends " + CopyEndInWords(forecast.end) + ": the " +
                BytesInWords(after) + " after it" +
                (sauceAmongThem ? ", a SAUCE record among them," : "") +
                " are lost for good, and the " + std::to_string(fileSize) + "-byte file" +
                (leftOut ? ", less its SAUCE record," : "") + " becomes " +
                BytesInWords(forecast.destinationBytes));
}

// With --strip-sauce: what the run leaves out of the source, and how much of
// it the run converts.
std::string SauceLeftOutInWords(const SauceRecord& record, std::uint64_t fileSize) {
  // This is the count the record states, worded before it is known whether the comment block was
  // found: both branches below use it.
  const std::string lines = std::to_string(record.commentLines) +
                            (record.commentLines == 1 ? " comment line" : " comment lines");
  std::string words = "the SAUCE record (title " + Quoted(record.title) + ") is left out";
  if (record.commentBlockFound) {
    words += ", with its " + lines + (record.endOfTextFound ? " and the 0x1A before them" : "");
  } else if (record.endOfTextFound) {
    words += ", with the 0x1A before it";
  }
  // The record can state comment lines that are not there. They are then named as missing instead
  // of being counted among what is left out.
  if (record.commentLines > 0 && !record.commentBlockFound) {
    words += " (no comment block stands where its " + lines + " would)";
  }
  // A file that is its record alone leaves nothing to convert.
  if (record.contentSize == 0) {
    return words + ": the run converts none of its " + BytesInWords(fileSize);
  }
  // With a file of 1129 bytes and a contentSize of 1000, the run converts the first 1000; the
  // other 129 are the 128-byte record and its 0x1A.
  return words + ": the run converts the first " + std::to_string(record.contentSize) + " of its " +
         BytesInWords(fileSize);
}

// The forecast must hold a record, since it is dereferenced untested; CheckScreen calls this only
// when some of the record's bytes are kept.
std::string SauceInWords(const ScreenForecast& forecast) {
  const SauceRecord& sauce = *forecast.sauce;
  // All that the record takes at the file's end, with any comment block and 0x1A that belong to
  // it: 1129 - 1000 = 129.
  const std::uint64_t takes = forecast.sourceBytes - sauce.contentSize;
  std::string parts;
  if (sauce.commentBlockFound) {
    parts = "its " + std::to_string(sauce.commentLines) +
            (sauce.commentLines == 1 ? " comment line" : " comment lines");
  }
  if (sauce.endOfTextFound) {
    parts += parts.empty() ? "the 0x1A before it" : " and the 0x1A before them";
  }
  // A copy that reaches the file's end keeps all 129 bytes. One that ends at offset 1050 keeps
  // 1050 - 1000 = 50 of them.
  const std::string kept =
      forecast.sauceBytesKept >= takes
          ? "its " + BytesInWords(takes)
          : std::to_string(forecast.sauceBytesKept) + " of its " + BytesInWords(takes);
  return "ends in a SAUCE record (title " + Quoted(sauce.title) + ", author " +
         Quoted(sauce.author) + ", group " + Quoted(sauce.group) + "): the copy keeps " + kept +
         (parts.empty() ? "" : " (" + parts + " included)") + ", which callers will see as text";
}

std::string SecondRunCauseInWords(const SecondRunChange& change) {
  switch (change.cause) {
  case SecondRunChange::Cause::LeadingCodesKept:
    return "the last block keeps the codes the letters add";
  case SecondRunChange::Cause::CodesLeftInTheLastBlock:
    // The count already excludes the leading codes the letters add, which a second run drops and
    // adds again: 7 dropped with 2 leading gives 5.
    return "the last block keeps its codes, and a second run's filter drops " +
           std::to_string(change.codes) + " of them from a block that is no longer the last";
  // The offset is where the added marker starts: the first result's size less the 4 bytes that
  // letter 4 adds.
  case SecondRunChange::Cause::AddedMarkerAcrossBlocks:
    return "the end marker that letter 4 adds lands across a block edge at offset " +
           std::to_string(change.end.offset) +
           ", where a second run does not take it for one and adds another";
  case SecondRunChange::Cause::RecordLeftOut:
    return "the result ends in a SAUCE record, which a second run with --strip-sauce leaves out";
  // Leaves the switch for the return below it, so that the function ends in a return whatever the
  // value.
  case SecondRunChange::Cause::EndsEarlier:
    break;
  }
  return "a second run's copy ends earlier, " + CopyEndInWords(change.end);
}

} // namespace

ScreenCheck CheckScreen(const ScreenJob& job, const JobPlan& plan, int number,
                        const FileSystemView& view, const RunOptions& options) {
  ScreenCheck check;
  CheckFindings& findings = check.findings;
  std::optional<FoundBytes> bytes = view.ReadFound(plan.source);
  // Taken before the record is left out and the bytes are moved away, so that the messages give
  // the size of the whole file.
  const std::uint64_t fileSize = bytes ? bytes->size : 0;
  // The run converts the source as the file that ends where the record
  // begins, and the check foresees that file.
  const std::optional<SauceRecord> leftOut =
      bytes && options.conversion.stripSauce ? LeaveOutTheSauceRecord(*bytes) : std::nullopt;
  // The bytes are moved from here on and must not be read again. The forecast is also nothing when
  // reading them fails partway.
  const std::optional<ScreenForecast> forecast =
      bytes ? ForecastScreen(std::move(*bytes), job.OptionLetters, plan.inPlace,
                             options.conversion.stripSauce)
            : std::nullopt;
  if (!forecast) {
    const bool regular = plan.source.file && S_ISREG(plan.source.file->status.st_mode);
    // The order matters: a source that is not a regular file is told first, then one that an
    // earlier job writes (jobs count from 1), and a failed read is what remains.
    findings.Say(!regular ? "  screen:      not read: a FIFO or a device gives its bytes once, "
                            "to the run"
                 : plan.source.writtenBy > 0
                     ? "  screen:      not foreseen: " + JobInWords(plan.source.writtenBy) +
                           " writes it from what the check could not read"
                     : std::string("  screen:      could not be read by the check"));
    return check;
  }
  if (leftOut) {
    findings.Say("  sauce:       " + SauceLeftOutInWords(*leftOut, fileSize));
  }
  findings.Say("  screen:      " + ForecastInWords(*forecast));
  const std::string whose = JobInWords(number) + "'s source " + Quoted(job.SourceName);
  if (forecast->markerAcrossBlocks) {
    const std::uint64_t at = *forecast->markerAcrossBlocks;
    // The offset is that of the 0x13, the last byte of its block. For the first block edge it is
    // BlockSize - 1, which divides to 0, so adding 1 names block 1.
    findings.Warn(whose + " holds 0x13 0x10 across a block edge at offset " + std::to_string(at) +
                  " (the 0x13 ends block " + std::to_string(at / BlockSize + 1) +
                  "), which the run does not take for the end marker: the copy goes on past it");
  }
  WarnOfALostTail(job, plan, number, *forecast, leftOut, fileSize, findings);
  const bool looksLikeText = forecast->executableHeader.empty() && !forecast->manyNulBytes;
  // Most screens end with the file: only said, since the screen's line
  // already tells where the copy ends.
  if (forecast->end.kind == CopyEnd::Kind::EndOfFile && looksLikeText &&
      !forecast->markerAcrossBlocks) {
    // Not said after the split marker's warning, which already tells that the copy goes on, nor
    // for a file that gets a warning below for not looking like a screen.
    findings.Note(whose + " has no end marker 0x13 0x10: the whole file is copied");
  }
  if (!forecast->executableHeader.empty()) {
    // The header is kept in printable form, with 0x7F spelt out, so it can go into the line as it
    // is. It comes before the NUL test, so a program gets one warning, not two.
    findings.Warn(whose + " starts like a program (\"" + std::string(forecast->executableHeader) +
                  "\"): it does not look like a screen");
  } else if (forecast->manyNulBytes) {
    // Judged from the first 4096 bytes at most, less any SAUCE record: at least 16 NULs that make
    // up a sixteenth of them, so 256 in a full 4096.
    findings.Warn(whose + " holds many NUL bytes: it does not look like a screen");
  }
  if (forecast->secondRunChange) {
    // The second run's size is set whenever a change is, so it is dereferenced untested. Both stay
    // empty unless the job is in place and its result is at most 1 MiB.
    findings.Warn(JobInWords(number) + " converts " + Quoted(job.DestName) +
                  " in place, and a second run would change it again (" +
                  std::to_string(forecast->destinationBytes) + " bytes, then " +
                  std::to_string(*forecast->secondRunBytes) + "): " +
                  SecondRunCauseInWords(*forecast->secondRunChange) + "; run such a job once");
  }
  if (forecast->sauce && forecast->sauceBytesKept > 0) {
    findings.Note(whose + " " + SauceInWords(*forecast));
  }
  // The size is given whatever it is, but the result is nothing above 1 MiB, so a later job may
  // have a size to go by and no bytes.
  check.written = {forecast->destinationBytes, forecast->result};
  return check;
}

} // namespace qn
