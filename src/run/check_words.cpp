#include "run/check_words.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <sys/stat.h>

#include "console/glyph_table.h"
#include "convert/block_filter.h"
#include "convert/option_letters.h"
#include "io/stop.h"

namespace qn {

namespace {

// Besides the control codes and 0x7F this takes in every byte from 0x80 up, whose meaning depends
// on the terminal's character set.
bool ActsOnATerminal(unsigned char byte) {
  return byte < 0x20 || byte >= 0x7F;
}

} // namespace

// Quote marks and backslashes pass unchanged here, unlike in Quoted, so the result reads as plain
// words but cannot be turned back into its bytes with certainty.
std::string WrittenOut(std::string_view words) {
  std::string out;
  for (const char c : words) {
    // Where char is signed, a byte such as 0xC4 would otherwise reach %02X as a negative int and
    // print as FFFFFFC4.
    const auto byte = static_cast<unsigned char>(c);
    if (ActsOnATerminal(byte)) {
      std::array<char, 8> escaped{};
      std::snprintf(escaped.data(), escaped.size(), "\\x%02X", byte);
      out += escaped.data();
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The quote mark and the backslash are escaped too, as \x22 and \x5C. So a quote mark inside never
// looks like the closing one, and a name holding the four characters \x1B comes out as \x5Cx1B,
// distinct from one holding the byte 0x1B.
std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (ActsOnATerminal(byte) || c == '"' || c == '\\') {
      std::array<char, 8> escaped{};
      std::snprintf(escaped.data(), escaped.size(), "\\x%02X", byte);
      quoted += escaped.data();
    } else {
      quoted.push_back(c);
    }
  }
  return quoted + "\"";
}

namespace {

bool HoldsControlBytes(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return ActsOnATerminal(static_cast<unsigned char>(c)); });
}

// The bytes as the screen and the log show them: the code page 437 glyph of
// each in the locale's character set.
std::string AsGlyphs(std::string_view text) {
  // Built on the first call and used again by each later one.
  static const GlyphTable glyphs = GlyphTable::ForLocale();
  std::string shown;
  for (const char c : text) {
    shown += glyphs.Of(static_cast<unsigned char>(c));
  }
  return shown;
}

} // namespace

std::string NameShown(std::string_view name) {
  if (!HoldsControlBytes(name)) {
    return Quoted(name);
  }
  return Quoted(name) + " (on the screen: " + AsGlyphs(name) + ")";
}

// Both forms are given when they differ, as they do for a message with a quote mark in it: the
// glyph form shows the mark itself, the other \x22.
std::string MessageAsTheLogHoldsIt(std::string_view message) {
  const std::string asLogged = "\"" + AsGlyphs(message) + "\"";
  const std::string writtenOut = Quoted(message);
  return asLogged == writtenOut ? asLogged : asLogged + " (written out: " + writtenOut + ")";
}

// The phrases follow the order of OptionMeanings, not that of the letters. In place the source is
// also the result, so the deleting option is said to change nothing, and the empty case does not
// speak of a kept source.
std::string LettersInWords(std::string_view letters, bool inPlace) {
  std::string words;
  for (const OptionMeaning& option : OptionMeanings) {
    if (!IsOptionSet(letters, option.position)) {
      continue;
    }
    const bool noDifference = option.position == OptDeleteSource && inPlace;
    words += (words.empty() ? "" : ", ") +
             std::string(noDifference ? "letter 5 makes no difference in place" : option.words);
  }
  if (words.empty()) {
    return inPlace ? "nothing added" : "nothing added; the source is kept";
  }
  return words;
}

// The first fact that holds decides. What an earlier job will have done to the name goes before
// what the disk shows now, because the run would meet the name after that job; a job number of 0
// means no job did it.
std::string NameInWords(const NameFacts& name) {
  if (name.failure) {
    return NameFailureInWords(*name.failure, "its");
  }
  if (name.deletedBy > 0) {
    return "deleted by " + JobInWords(name.deletedBy);
  }
  if (name.writtenBy > 0) {
    return "written by " + JobInWords(name.writtenBy);
  }
  if (name.keptBy > 0) {
    return "kept as a backup by " + JobInWords(name.keptBy);
  }
  if (!name.file) {
    return "missing";
  }
  const mode_t kind = name.file->status.st_mode;
  if (S_ISDIR(kind)) {
    return "a folder";
  }
  if (S_ISREG(kind)) {
    return "a regular file of " +
           BytesInWords(static_cast<std::uint64_t>(name.file->status.st_size));
  }
  return S_ISFIFO(kind)   ? "not a regular file (a FIFO)"
         : S_ISSOCK(kind) ? "not a regular file (a socket)"
                          : "not a regular file (a device)";
}

std::string CopyEndInWords(const CopyEnd& end) {
  const std::string offset = std::to_string(end.offset);
  switch (end.kind) {
  case CopyEnd::Kind::Marker:
    return "at the end marker at offset " + offset;
  case CopyEnd::Kind::FirstInLast:
    return (end.isMarker ? "at the end marker at offset "
                         : "at the first 0x13 of the last block, at offset ") +
           offset;
  case CopyEnd::Kind::EndByte:
    // An offset of three times BlockSize gives "after block 3": the quotient counts the whole
    // blocks before the byte, so blocks are numbered from 1.
    return "at the 0x1A after block " + std::to_string(end.offset / BlockSize) + " (offset " +
           offset + ")";
  case CopyEnd::Kind::EndOfFile:
    break;
  }
  return "with the file, which holds no end marker";
}

std::string ForecastInWords(const ScreenForecast& forecast) {
  return BytesInWords(forecast.sourceBytes) + " become " + BytesInWords(forecast.destinationBytes) +
         ", " + std::to_string(forecast.codesDropped) +
         (forecast.codesDropped == 1 ? " code" : " codes") + " dropped; the copy ends " +
         CopyEndInWords(forecast.end);
}

std::string BytesInWords(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

std::string JobInWords(int number) {
  return "job " + std::to_string(number);
}

// The numbers 1, 3 and 4 give "jobs 1, 3 and 4", and 2 and 5 give "jobs 2 and 5". An empty list
// would leave the bare word "jobs".
std::string JobsInWords(const std::vector<int>& numbers) {
  if (numbers.size() == 1) {
    return JobInWords(numbers.front());
  }
  std::string words = "jobs";
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    words += (i == 0 ? " " : i + 1 == numbers.size() ? " and " : ", ") + std::to_string(numbers[i]);
  }
  return words;
}

std::string LineWords(std::size_t line) {
  return line == 0 ? "after the last line" : "line " + std::to_string(line);
}

std::string SourceInWords(const ScreenJob& job, const JobPlan& plan) {
  // The empty name is tested first, so plan.source is not put into words for a job that names no
  // source.
  const std::string words = job.SourceName.empty() ? "empty" : NameInWords(plan.source);
  const bool notOpened = plan.stop && plan.stop->kind == Stop::Kind::SourceNotOpened;
  return notOpened ? words + ": the run reports a missing source" : words;
}

std::string DestinationInWords(const ScreenJob& job, const JobPlan& plan) {
  // In place the destination's own name and facts are not looked at; an empty temporaryName means
  // that no temporary file is part of the plan.
  if (plan.inPlace) {
    return plan.temporaryName.empty()
               ? "in place"
               : "in place through the temporary file " + Quoted(plan.temporaryName) +
                     (plan.throughLink ? " beside the file the link leads to" : "");
  }
  return job.DestName.empty() ? "empty" : NameInWords(plan.destination);
}

// Keeps the order of plan.changes. The temporary name comes from the plan and not from the change,
// so all replacements in one plan share it.
std::string ChangesInWords(const JobPlan& plan) {
  std::string words;
  for (const PlannedChange& change : plan.changes) {
    words += words.empty() ? "" : "; ";
    switch (change.kind) {
    case PlannedChange::Kind::Create:
      words += "creates " + Quoted(change.name);
      break;
    case PlannedChange::Kind::Overwrite:
      words += "writes over " + Quoted(change.name);
      break;
    case PlannedChange::Kind::ReplaceThroughTemporary:
      words +=
          "writes " + Quoted(plan.temporaryName) + ", then renames it over " + Quoted(change.name);
      break;
    case PlannedChange::Kind::Delete:
      words += "deletes " + Quoted(change.name);
      break;
    case PlannedChange::Kind::Keep:
      words += "keeps " + Quoted(change.keeps) + " as " + Quoted(change.name);
      break;
    }
  }
  return words;
}

namespace {

// Why others than the screen's group may be in a copy's group class, or
// everyone on it: the one that comes first.
std::string WhyOthersMayBeInTheCopy(const FileRights& rights, const struct stat& screen) {
  // Differing groups are tested before either ACL, and the last answer is given without a test:
  // callers must come here only when one of the three reasons holds.
  if (rights.group != screen.st_gid) {
    return "the copy will be group " + std::to_string(rights.group) + ", not the screen's group " +
           std::to_string(screen.st_gid);
  }
  return rights.screenHasAcl ? "the screen has an ACL" : "the folder has a default ACL";
}

} // namespace

// Returns an empty string when there is nothing to tell. Rights that are not as the screen's get
// one sentence about the limits; otherwise a changed owner and a dropped group are told, together
// if both apply.
std::string RightsInWords(const FileRights& rights, const struct stat& screen) {
  if (!rights.asTheScreen) {
    if (!rights.groupLimited && !rights.othersLimited) {
      return {};
    }
    // Goes before the other reasons, since with an ACL unread they cannot be told apart.
    if (rights.aclUnread) {
      return "the screen's ACL or the folder's default ACL cannot be read here, so the copy gives "
             "no one but its owner any of it";
    }
    return WhyOthersMayBeInTheCopy(rights, screen) +
           ", so neither the copy's group class nor everyone gets more of it than the least the "
           "screen gives anyone but its owner";
  }
  std::string words;
  if (rights.owner != screen.st_uid) {
    words = "the converted screen will belong to user " + std::to_string(rights.owner) +
            ", not to user " + std::to_string(screen.st_uid) + " as the screen does";
  }
  if (rights.groupDropped) {
    // After an owner phrase the sentence goes on with "; its group will be"; alone it must name
    // the converted screen itself.
    words += (words.empty() ? "the converted screen's" : "; its") + std::string(" group will be ") +
             std::to_string(rights.group) + ", not the screen's group " +
             std::to_string(screen.st_gid) +
             ", which the run may not give it, so the group's rights are dropped";
    if (rights.othersLimited) {
      words += rights.screenHasAcl
                   ? ", and everyone, whom that group's members and those the screen's ACL names "
                     "become, gets no more than they had"
                   : ", and everyone, whom that group's members become, gets no more than they had";
    }
  }
  return words;
}

} // namespace qn
