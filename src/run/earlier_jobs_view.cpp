#include "run/earlier_jobs_view.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "io/chunk_stream.h"
#include "io/own_files_only.h"
#include "io/text_reader.h"

namespace qn {

NameFacts EarlierJobsView::Look(const std::string& text) const {
  return Overlaid(live_.Look(text));
}

NameFacts EarlierJobsView::LookIn(const ResolvedName& folderOf, const std::string& text,
                                  const std::string& leaf) const {
  return Overlaid(live_.LookIn(folderOf, text, leaf));
}

EarlierJobsView::Latest EarlierJobsView::LatestChange(const NameFacts& facts) const {
  // Whichever job came last decides: a later creation brings a name back.
  Latest latest;
  const auto consider = [&](const NameKey& key, bool asWritten) {
    const auto found = changes_.find(key);
    if (found != changes_.end() &&
        (latest.change == nullptr || found->second.job > latest.change->job)) {
      latest = {&found->second, asWritten};
    }
  };
  if (facts.asWritten) {
    consider(facts.KeyAsWritten(), true);
  }
  if (facts.foundAfterLinks) {
    consider(facts.KeyAfterLinks(), false);
  }
  // The file the name holds by then: what the last change by name left
  // there, or what stands there now; a write over it through another name
  // that came later shows here too.
  const FileFacts* file = latest.change != nullptr
                              ? (latest.change->deleted ? nullptr : &latest.change->file)
                              : (facts.file ? &*facts.file : nullptr);
  if (file != nullptr) {
    const auto found = writtenOver_.find({file->status.st_dev, file->status.st_ino});
    if (found != writtenOver_.end() &&
        (latest.change == nullptr || found->second.job > latest.change->job)) {
      latest = {&found->second, false};
    }
  }
  return latest;
}

void EarlierJobsView::LessTheNamesLost(FileFacts& file, int since) const {
  // A name given by a job comes before the one it takes: in place, the
  // backup is linked before the rename.
  if (const auto gained = namesGained_.find({file.status.st_dev, file.status.st_ino});
      gained != namesGained_.end()) {
    for (const int job : gained->second) {
      if (job > since) {
        ++file.status.st_nlink;
      }
    }
  }
  const auto lost = namesLost_.find({file.status.st_dev, file.status.st_ino});
  if (lost == namesLost_.end()) {
    return;
  }
  for (const int job : lost->second) {
    if (job > since && file.status.st_nlink > 1) {
      --file.status.st_nlink;
    }
  }
}

NameFacts EarlierJobsView::Overlaid(NameFacts facts) const {
  facts = WithTheEarlierChanges(std::move(facts));
  // Another user's link may lead only to a file of theirs, or where none
  // stands, into a folder of theirs: a file that an earlier job creates,
  // moves there or deletes decides it anew, as the run will find it.
  if (facts.foundAfterLinks && facts.AfterLinks().linkOwner) {
    facts.failure =
        EndsWhereItsLinksMayLead(facts) ? std::nullopt : std::optional(RefusedLinkStop());
  }
  return facts;
}

NameFacts EarlierJobsView::WithTheEarlierChanges(NameFacts facts) const {
  const Latest latest = LatestChange(facts);
  if (latest.change == nullptr) {
    if (facts.file) {
      LessTheNamesLost(*facts.file, 0);
    }
    return facts;
  }
  const bool throughLink =
      !latest.asWritten && facts.lastComponent && S_ISLNK(facts.lastComponent->st_mode);
  if (latest.change->deleted) {
    facts.file.reset();
    // A link whose file went stays, leading nowhere.
    if (!throughLink) {
      facts.lastComponent.reset();
    }
    facts.deletedBy = latest.change->job;
    return facts;
  }
  if (!throughLink) {
    facts.lastComponent = latest.change->file.status;
  }
  facts.file = latest.change->file;
  LessTheNamesLost(*facts.file, latest.change->job);
  (latest.change->kept ? facts.keptBy : facts.writtenBy) = latest.change->job;
  return facts;
}

std::optional<FoundBytes> EarlierJobsView::ReadFound(const NameFacts& name) const {
  const Latest latest = LatestChange(name);
  if (latest.change == nullptr) {
    return live_.ReadFound(name);
  }
  const WrittenBytes& written = latest.change->written;
  if (latest.change->deleted || !written.bytes) {
    return std::nullopt;
  }
  // The view keeps the bytes for as long as it lives.
  const std::span<const unsigned char> bytes(*written.bytes);
  return FoundBytes{std::make_unique<MemoryChunkSource>(bytes), LargeChunkSize, bytes.size(),
                    [bytes](std::size_t count) -> std::optional<std::string> {
                      const std::span<const unsigned char> last =
                          bytes.last(std::min(count, bytes.size()));
                      return std::string(last.begin(), last.end());
                    }};
}

RunHold EarlierJobsView::HeldByARun(const NameFacts& name) const {
  if (LatestChange(name).change != nullptr) {
    return {RunHold::Is::Free, 0};
  }
  return live_.HeldByARun(name);
}

std::optional<std::vector<std::string>>
EarlierJobsView::NamesBeside(const ResolvedName& folderOf, const FolderFacts& folder,
                             const std::string& prefix) const {
  std::optional<std::vector<std::string>> names = live_.NamesBeside(folderOf, folder, prefix);
  if (!names) {
    return names;
  }
  for (const auto& [key, change] : changes_) {
    if (key.device != folder.status.st_dev || key.inode != folder.status.st_ino ||
        !key.leaf.starts_with(prefix)) {
      continue;
    }
    const auto standing = std::find(names->begin(), names->end(), key.leaf);
    if (change.deleted && standing != names->end()) {
      names->erase(standing);
    } else if (!change.deleted && standing == names->end()) {
      names->push_back(key.leaf);
    }
  }
  return names;
}

namespace {

// What a check keeps of a backup's bytes for the jobs after it, as of a
// screen it converts.
constexpr std::uint64_t MostBytesKept = std::uint64_t{1} << 20;

} // namespace

WrittenBytes EarlierJobsView::BytesKept(const JobPlan& plan, const PlannedChange& change) const {
  // In place the screen is kept; else the destination replaced, or with
  // letter 5 the source moved.
  const NameFacts& kept = plan.inPlace || change.movedFrom ? plan.source : plan.destination;
  WrittenBytes bytes{static_cast<std::uint64_t>(change.left->status.st_size), std::nullopt};
  if (*bytes.size > MostBytesKept) {
    return bytes;
  }
  try {
    std::optional<FoundBytes> found = ReadFound(kept);
    if (!found) {
      return bytes;
    }
    std::vector<unsigned char> all;
    std::vector<unsigned char> chunk(std::max<std::size_t>(found->chunkSize, 1));
    while (const std::size_t got = found->source->ReadChunk(chunk.data(), chunk.size())) {
      all.insert(all.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
      if (all.size() > MostBytesKept) {
        return bytes;
      }
    }
    bytes.bytes = std::move(all);
  } catch (const Stop&) {
    // Not read: a later job that reads the backup is not foreseen.
  }
  return bytes;
}

void EarlierJobsView::RecordKept(const PlannedChange& change, int jobNumber, WrittenBytes kept) {
  const struct stat& status = change.left->status;
  if (change.movedFrom) {
    changes_[*change.movedFrom] = Change{jobNumber, true, FileFacts{}, WrittenBytes{}};
  } else {
    namesGained_[{status.st_dev, status.st_ino}].push_back(jobNumber);
  }
  // The very file, with its own place on the disk and its own size.
  changes_[change.key] = Change{jobNumber, false, *change.left, std::move(kept), true};
}

void EarlierJobsView::Record(const JobPlan& plan, int jobNumber, const WrittenBytes& written) {
  std::vector<WrittenBytes> keptBytes;
  for (const PlannedChange& change : plan.changes) {
    if (change.kind == PlannedChange::Kind::Keep) {
      keptBytes.push_back(BytesKept(plan, change));
    }
  }
  auto nextKept = keptBytes.begin();
  for (const PlannedChange& change : plan.changes) {
    if (change.takenFrom) {
      namesLost_[{change.takenFrom->device, change.takenFrom->inode}].push_back(jobNumber);
    }
    if (change.kind == PlannedChange::Kind::Keep) {
      RecordKept(change, jobNumber, std::move(*nextKept++));
      continue;
    }
    Change& noted = changes_[change.key];
    noted = Change{jobNumber, !change.left, change.left.value_or(FileFacts{}), written};
    if (!change.left) {
      continue;
    }
    struct stat& status = noted.file.status;
    if (change.kind != PlannedChange::Kind::Overwrite) {
      // A new file, made where the change lands.
      status.st_dev = change.key.device;
      status.st_ino = nextInode_--;
    }
    status.st_size = static_cast<off_t>(written.size.value_or(0));
    if (change.kind == PlannedChange::Kind::Overwrite) {
      writtenOver_[{status.st_dev, status.st_ino}] = noted;
    }
  }
}

} // namespace qn
