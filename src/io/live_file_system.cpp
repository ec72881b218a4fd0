#include "io/live_file_system.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "io/file_attributes.h"
#include "io/file_streams.h"
#include "io/job_files.h"
#include "io/last_bytes.h"
#include "io/own_files_only.h"
#include "io/text_reader.h"

namespace qn {

namespace {

// Rights are asked of the kernel with the effective ids, as it will check
// them when the run acts; root passes what the kernel lets root pass.
bool MayAccess(int folder, const char* leaf, int mode) {
  return ::faccessat(folder, leaf, mode, AT_EACCESS) == 0;
}

struct Attributes {
  bool immutable = false;
  bool appendOnly = false;
  bool mountRoot = false;
};

// The flags that chattr sets, as the file system reports them without the
// file being opened (a file system that keeps none reports none), and
// whether something is mounted on the file.
Attributes AttributesOf(int folder, const char* leaf, int flags) {
  struct statx info {};
  if (::statx(folder, leaf, flags | AT_STATX_SYNC_AS_STAT, 0, &info) != 0) {
    return {};
  }
  const auto has = [&](std::uint64_t attribute) {
    return (info.stx_attributes_mask & attribute) != 0 && (info.stx_attributes & attribute) != 0;
  };
  return {has(STATX_ATTR_IMMUTABLE), has(STATX_ATTR_APPEND), has(STATX_ATTR_MOUNT_ROOT)};
}

// Looked up by name through the folder's handle, which may be one that only
// searches, so nothing is opened.
std::string PathThrough(int folder, const std::string& leaf) {
  return "/proc/self/fd/" + std::to_string(folder) + (leaf.empty() ? "" : "/" + leaf);
}

struct AclRead {
  std::optional<std::vector<char>> acl;
  // Whether there is one is not known: anything but no ACL, or a file
  // system that keeps none, went wrong.
  bool unread = false;
  // The file system keeps no ACLs at all.
  bool notKept = false;
};

AclRead ReadAcl(const std::string& path, const char* name, bool kernelFollows) {
  SizedAttribute read = ReadSizedAttribute([&](char* into, std::size_t size) {
    return kernelFollows ? ::getxattr(path.c_str(), name, into, size)
                         : ::lgetxattr(path.c_str(), name, into, size);
  });
  if (read.error != 0) {
    return {std::nullopt, !MeansNoAttribute(read.error), read.error == ENOTSUP};
  }
  if (read.bytes.empty()) {
    return {};
  }
  return {std::move(read.bytes)};
}

// A file system that keeps no user attributes answers a question about any
// of them so; one that keeps them says that this one is not there.
bool KeepsUserAttributes(const std::string& path) {
  return ::getxattr(path.c_str(), "user.qn_conv", nullptr, 0) >= 0 || errno != ENOTSUP;
}

// Whether the file has any `user.` attribute. A list that cannot be read
// says nothing; the run, which reads it again, stops if it cannot.
bool HasUserAttributes(const std::string& path, bool kernelFollows) {
  const SizedAttribute names = ReadSizedAttribute([&](char* into, std::size_t size) {
    return kernelFollows ? ::listxattr(path.c_str(), into, size)
                         : ::llistxattr(path.c_str(), into, size);
  });
  for (std::size_t at = 0; at < names.bytes.size();) {
    const std::string_view name(names.bytes.data() + at);
    if (name.starts_with("user.")) {
      return true;
    }
    at += name.size() + 1;
  }
  return false;
}

// File systems that give a file one name only, although pathconf answers
// for them with Linux's default: FAT in all its forms, and exFAT.
constexpr std::array<long, 2> OneNameFileSystems = {0x4d44, 0x2011BAB0};

// Whether a file in the folder may get another name, and how many it may
// have, as a backup by hard link needs to know before the job writes.
void NoteHardLinks(int folder, const struct statfs* system, FolderFacts& facts) {
  if (system != nullptr &&
      std::find(OneNameFileSystems.begin(), OneNameFileSystems.end(),
                static_cast<long>(system->f_type)) != OneNameFileSystems.end()) {
    facts.keepsHardLinks = false;
  }
  const long most = ::fpathconf(folder, _PC_LINK_MAX);
  if (most > 0) {
    facts.mostNames = static_cast<nlink_t>(most);
    facts.keepsHardLinks = facts.keepsHardLinks && most > 1;
  }
}

FolderState StateOf(const struct stat& status, const struct statfs& system) {
  return {status.st_dev,
          status.st_ino,
          status.st_mode,
          status.st_uid,
          status.st_gid,
          status.st_nlink,
          status.st_ctim.tv_sec,
          status.st_ctim.tv_nsec,
          static_cast<long>(system.f_type),
          static_cast<unsigned long>(system.f_flags)};
}

// A folder's facts are asked of the kernel once for as long as it stays as
// it was: a change to its rights, owner, ACL, attributes or names changes
// its change time, and a remount its file system's flags. Every job asks of
// the same one or two folders, most often both of its names of one.
FolderFacts FactsOfFolder(const UniqueFd& folder, std::vector<RememberedFolder>& remembered) {
  FolderFacts facts;
  if (::fstat(folder.Get(), &facts.status) != 0) {
    facts.changeError = errno;
    return facts;
  }
  struct statfs system {};
  const bool systemKnown = ::fstatfs(folder.Get(), &system) == 0;
  const std::optional<FolderState> state =
      systemKnown ? std::optional(StateOf(facts.status, system)) : std::nullopt;
  if (state) {
    for (const RememberedFolder& seen : remembered) {
      if (seen.state == *state) {
        FolderFacts again = seen.facts;
        again.status = facts.status;
        return again;
      }
    }
  }
  facts.mayChange = MayAccess(folder.Get(), ".", W_OK | X_OK);
  facts.changeError = facts.mayChange ? 0 : errno;
  facts.appendOnly = AttributesOf(folder.Get(), "", AT_EMPTY_PATH).appendOnly;
  const std::string path = PathThrough(folder.Get(), "");
  AclRead read = ReadAcl(path, "system.posix_acl_default", true);
  facts.defaultAcl = std::move(read.acl);
  facts.defaultAclUnread = read.unread;
  facts.keepsAcls = !read.notKept;
  facts.keepsUserAttributes = KeepsUserAttributes(path);
  NoteHardLinks(folder.Get(), systemKnown ? &system : nullptr, facts);
  if (state) {
    // One entry a folder: what it was before no longer holds.
    const auto same = std::find_if(remembered.begin(), remembered.end(), [&](const auto& seen) {
      return seen.state.device == state->device && seen.state.inode == state->inode;
    });
    if (same != remembered.end()) {
      *same = {*state, facts};
    } else {
      remembered.push_back({*state, facts});
    }
  }
  return facts;
}

FileFacts FactsOfFile(const ResolvedName& where, bool kernelFollows, const struct stat& status) {
  const int folder = where.folder.Get();
  const char* leaf = where.leaf.c_str();
  FileFacts facts{status, MayAccess(folder, leaf, R_OK)};
  facts.mayWrite = MayAccess(folder, leaf, W_OK);
  facts.writeError = facts.mayWrite ? 0 : errno;
  const Attributes attributes = AttributesOf(folder, leaf, kernelFollows ? 0 : AT_SYMLINK_NOFOLLOW);
  facts.immutable = attributes.immutable;
  facts.appendOnly = attributes.appendOnly;
  facts.mountRoot = attributes.mountRoot;
  const std::string path = PathThrough(folder, where.leaf);
  const AclRead acl = ReadAcl(path, "system.posix_acl_access", kernelFollows);
  facts.accessAcl = acl.acl;
  facts.accessAclUnread = acl.unread;
  facts.userAttributes = HasUserAttributes(path, kernelFollows);
  return facts;
}

// A name that went through another user's link and does not end where
// they could lead it is refused as any other link is, but keeps what it
// found.
NameFacts RefusedWhereItsLinksMayNotLead(NameFacts facts) {
  if (!EndsWhereItsLinksMayLead(facts)) {
    facts.failure = RefusedLinkStop();
  }
  return facts;
}

// Fills in everything below the folders of a name that has been looked up.
NameFacts FactsOfResolved(std::string text, ResolvedName name, const Runner& runner,
                          std::vector<RememberedFolder>& folders) {
  NameFacts facts;
  facts.text = std::move(text);
  facts.folderAsWritten = FactsOfFolder(name.folder, folders);
  struct stat standing {};
  const bool stands =
      ::fstatat(name.folder.Get(), name.leaf.c_str(), &standing, AT_SYMLINK_NOFOLLOW) == 0;
  if (stands) {
    facts.lastComponent = standing;
  }
  // Nothing to follow: the name leads where it stands.
  if ((stands && !S_ISLNK(standing.st_mode)) || (!stands && errno == ENOENT)) {
    facts.foundAfterLinks = true;
    facts.textAfterLinks = facts.text;
    facts.folder = facts.folderAsWritten;
    if (stands) {
      facts.file = FactsOfFile(name, false, standing);
    }
    facts.asWritten = std::move(name);
    return RefusedWhereItsLinksMayNotLead(std::move(facts));
  }
  LeafStatus status = StatFollowingLinks(name, facts.text, runner);
  facts.asWritten = std::move(name);
  if (!status.where) {
    facts.failure = status.failure;
    return facts;
  }
  facts.foundAfterLinks = true;
  facts.followed = std::move(status.where);
  facts.textAfterLinks = std::move(status.whereText);
  facts.kernelFollows = status.kernelFollows;
  facts.folder = FactsOfFolder(facts.followed->folder, folders);
  if (status.info) {
    facts.file = FactsOfFile(*facts.followed, facts.kernelFollows, *status.info);
  }
  return RefusedWhereItsLinksMayNotLead(std::move(facts));
}

} // namespace

bool EndsWhereItsLinksMayLead(const NameFacts& name) {
  return !name.foundAfterLinks ||
         MayEndUnder(name.AfterLinks().linkOwner, name.file ? &name.file->status : nullptr,
                     name.folder.status);
}

std::vector<NameKey> NameFacts::Keys() const {
  std::vector<NameKey> keys;
  if (asWritten) {
    keys.push_back(KeyAsWritten());
  }
  if (foundAfterLinks && (!asWritten || KeyAfterLinks() != keys.front())) {
    keys.push_back(KeyAfterLinks());
  }
  return keys;
}

NameKey NameFacts::KeyAsWritten() const {
  return {folderAsWritten.status.st_dev, folderAsWritten.status.st_ino,
          asWritten ? asWritten->leaf : std::string()};
}

NameKey NameFacts::KeyAfterLinks() const {
  return {folder.status.st_dev, folder.status.st_ino,
          foundAfterLinks ? AfterLinks().leaf : std::string()};
}

LiveFileSystem::LiveFileSystem(std::optional<FileIdentity> jobFile)
    : jobFile_(jobFile), runner_(RunnerOfThisProcess()) {}

NameFacts LiveFileSystem::Look(const std::string& text) const {
  NameLookup lookup = ResolveName(text, runner_);
  if (!lookup.name) {
    NameFacts facts;
    facts.text = text;
    facts.failure = lookup.failure;
    return facts;
  }
  return WithTheJobsWritten(FactsOfResolved(text, std::move(*lookup.name), runner_, folders_));
}

NameFacts LiveFileSystem::LookIn(const ResolvedName& folderOf, const std::string& text,
                                 const std::string& leaf) const {
  UniqueFd folder = SameFolder(folderOf.folder);
  if (!folder.Valid()) {
    NameFacts facts;
    facts.text = text;
    facts.failure = LookupStopOfHost(errno);
    return facts;
  }
  return WithTheJobsWritten(
      FactsOfResolved(text, ResolvedName{std::move(folder), leaf}, runner_, folders_));
}

std::optional<FoundBytes> LiveFileSystem::ReadFound(const NameFacts& name) const {
  if (name.failure || !name.foundAfterLinks || !name.file || !S_ISREG(name.file->status.st_mode)) {
    return std::nullopt;
  }
  LookedAtFile looked = OpenTheFileLookedAt(name);
  if (!looked.fd.Valid() || !S_ISREG(looked.opened.st_mode)) {
    return std::nullopt;
  }
  const auto size = static_cast<std::uint64_t>(looked.opened.st_size);
  // A descriptor of its own, so that the end can be read whatever becomes
  // of the source.
  auto apart = std::make_shared<UniqueFd>(::fcntl(looked.fd.Get(), F_DUPFD_CLOEXEC, 0));
  FoundBytes found{
      std::make_unique<FileChunkSource>(std::move(looked.fd), FailurePlace::SourceRead),
      ChunkSizeForReading(looked.opened),
      size,
      {}};
  found.readLast = [apart, size](std::size_t count) -> std::optional<std::string> {
    return apart->Valid() ? ReadLastBytes(apart->Get(), size, count) : std::nullopt;
  };
  return found;
}

RunHold LiveFileSystem::HeldByARun(const NameFacts& name) const {
  if (name.failure || !name.foundAfterLinks || name.kernelFollows || !name.file ||
      !S_ISREG(name.file->status.st_mode)) {
    return {};
  }
  const ResolvedName& where = name.AfterLinks();
  // Never blocks, never becomes a controlling terminal, follows no link
  // that stands there now.
  const UniqueFd file(::openat(where.folder.Get(), where.leaf.c_str(),
                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat opened {};
  if (!file.Valid() || ::fstat(file.Get(), &opened) != 0) {
    return {RunHold::Is::Unknown, errno};
  }
  if (!S_ISREG(opened.st_mode)) {
    return {};
  }
  // A run holds its files with an exclusive lock, which a shared one
  // cannot join; the lock taken here goes with the handle.
  while (::flock(file.Get(), LOCK_SH | LOCK_NB) != 0) {
    if (errno == EINTR) {
      continue;
    }
    if (errno == EWOULDBLOCK) {
      return {RunHold::Is::Held, 0};
    }
    return {RunHold::Is::Unknown, errno};
  }
  return {RunHold::Is::Free, 0};
}

std::optional<std::vector<std::string>>
LiveFileSystem::NamesBeside(const ResolvedName& folderOf, const FolderFacts& /*folder*/,
                            const std::string& prefix) const {
  // The handle may be one that only searches: the folder is opened again to
  // be read, which a folder the runner may not read refuses.
  const int listed = ::openat(folderOf.folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) {
    return std::nullopt;
  }
  DIR* const folder = ::fdopendir(listed);
  if (folder == nullptr) {
    ::close(listed);
    return std::nullopt;
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name(entry->d_name);
    if (name.starts_with(prefix)) {
      names.emplace_back(name);
    }
  }
  const int error = errno;
  ::closedir(folder);
  if (error != 0) {
    return std::nullopt;
  }
  return names;
}

NameFacts LiveFileSystem::WithTheJobsWritten(NameFacts facts) const {
  if (!facts.file) {
    return facts;
  }
  // The latest, should the system have given a file's number again.
  for (auto written = writtenByJob_.rbegin(); written != writtenByJob_.rend(); ++written) {
    if (IsSameFile(written->first, IdentityOf(facts.file->status))) {
      facts.writtenBy = written->second;
      break;
    }
  }
  return facts;
}

int LiveFileSystem::WrittenByAnEarlierJob(const NameFacts& name) const {
  if (!name.file) {
    return 0;
  }
  // The latest, should the system have given a file's number again.
  for (auto written = writtenByJob_.rbegin(); written != writtenByJob_.rend(); ++written) {
    if (IsSameFile(written->first, IdentityOf(name.file->status))) {
      return written->second;
    }
  }
  return 0;
}

void LiveFileSystem::NoteWrittenByJob(const FileIdentity& file, int job) {
  writtenByJob_.emplace_back(file, job);
}

} // namespace qn
