#include "io/resolved_name.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <vector>

#include "io/own_files_only.h"

namespace qn {

namespace {

// As many links as the kernel itself follows for one name.
constexpr int MostLinksOnOneName = 40;

// A folder of the path is missing or is no folder.
Stop MissingFolder(int hostError) {
  return LookupStop(PathNotFound, hostError);
}

// Read access lets the folder be flushed later; a folder that may only be
// searched is still good for every lookup.
UniqueFd OpenFolderAt(int parent, const char* name) {
  int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) {
    fd = ::openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  return UniqueFd(fd);
}

struct LinkReading {
  enum class Kind { NotALink, Refused, KernelMade, Target } kind = Kind::NotALink;
  std::string target;
};

// The link is read through a handle of its own, so the owner that was
// checked is the owner of the text that is followed. A link that is
// followed hands the rest of the name to its owner, when that is another
// user (linkOwner).
LinkReading ReadLink(int folder, const std::string& name, const Runner& runner,
                     std::optional<uid_t>& linkOwner) {
  const UniqueFd link(::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat linkInfo {};
  if (!link.Valid() || ::fstat(link.Get(), &linkInfo) != 0 || !S_ISLNK(linkInfo.st_mode)) {
    return {};
  }
  // The links under /proc (such as /dev/stdin's /proc/self/fd/0) are the
  // kernel's own and may name a pipe rather than a path: only the kernel can
  // follow them. Nobody plants them, so their owner leads nothing.
  struct statfs fileSystem {};
  if (::fstatfs(folder, &fileSystem) == 0 && fileSystem.f_type == PROC_SUPER_MAGIC) {
    return {LinkReading::Kind::KernelMade, {}};
  }
  if (!MayPassUnder(linkInfo, linkOwner)) {
    return {LinkReading::Kind::Refused, {}};
  }
  linkOwner = LinkOwnerAfter(linkInfo, linkOwner, runner);
  std::array<char, 4096> text{};
  const ssize_t length = ::readlinkat(link.Get(), "", text.data(), text.size());
  if (length <= 0 || static_cast<std::size_t>(length) == text.size()) {
    return {};
  }
  return {LinkReading::Kind::Target, std::string(text.data(), static_cast<std::size_t>(length))};
}

// After another user's link, every folder the name enters is theirs or
// root's.
bool MayEnter(const UniqueFd& folder, const std::optional<uid_t>& linkOwner) {
  if (!linkOwner) {
    return true;
  }
  struct stat info {};
  return ::fstat(folder.Get(), &info) == 0 && MayPassUnder(info, linkOwner);
}

// The folder components of a text, in the order they are walked, without
// empty ones and ".".
void PushFolderParts(std::string_view text, std::vector<std::string>& pending) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t slash = std::min(text.find('/', start), text.size());
    const std::string_view part = text.substr(start, slash - start);
    if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    start = slash + 1;
  }
  // Walked from the back of the vector.
  pending.insert(pending.end(), parts.rbegin(), parts.rend());
}

NameLookup ResolveFrom(UniqueFd base, std::string_view path, int& linksLeft, const Runner& runner,
                       std::optional<uid_t> linkOwner) {
  if (path.empty()) {
    return {std::nullopt, LookupStop(FileNotFound, ENOENT)};
  }
  const std::size_t lastSlash = path.find_last_of('/');
  std::string leaf(lastSlash == std::string_view::npos ? path : path.substr(lastSlash + 1));
  if (leaf.empty()) {
    leaf.push_back('.');
  }
  const std::string_view folderText =
      lastSlash == std::string_view::npos ? std::string_view() : path.substr(0, lastSlash);

  UniqueFd folder = path.front() == '/' ? OpenFolderAt(AT_FDCWD, "/") : std::move(base);
  if (path.front() == '/' && folder.Valid() && !MayEnter(folder, linkOwner)) {
    return {std::nullopt, RefusedLinkStop()};
  }
  std::vector<std::string> pending;
  PushFolderParts(folderText, pending);
  while (folder.Valid() && !pending.empty()) {
    const std::string part = std::move(pending.back());
    pending.pop_back();
    UniqueFd next = OpenFolderAt(folder.Get(), part.c_str());
    if (next.Valid()) {
      if (!MayEnter(next, linkOwner)) {
        return {std::nullopt, RefusedLinkStop()};
      }
      folder = std::move(next);
      continue;
    }
    const int error = errno;
    if (error != ENOTDIR && error != ELOOP) {
      return {std::nullopt, error == ENOENT ? MissingFolder(error) : LookupStopOfHost(error)};
    }
    const LinkReading link = ReadLink(folder.Get(), part, runner, linkOwner);
    if (link.kind == LinkReading::Kind::NotALink) {
      return {std::nullopt, MissingFolder(ENOTDIR)};
    }
    if (--linksLeft < 0) {
      return {std::nullopt, MissingFolder(ELOOP)};
    }
    if (link.kind == LinkReading::Kind::Refused) {
      return {std::nullopt, RefusedLinkStop()};
    }
    if (link.kind == LinkReading::Kind::KernelMade) {
      next = UniqueFd(::openat(folder.Get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!next.Valid()) {
        return {std::nullopt, MissingFolder(errno)};
      }
      if (!MayEnter(next, linkOwner)) {
        return {std::nullopt, RefusedLinkStop()};
      }
      folder = std::move(next);
      continue;
    }
    if (link.target.front() == '/') {
      folder = OpenFolderAt(AT_FDCWD, "/");
      if (folder.Valid() && !MayEnter(folder, linkOwner)) {
        return {std::nullopt, RefusedLinkStop()};
      }
    }
    PushFolderParts(link.target, pending);
  }
  if (!folder.Valid()) {
    return {std::nullopt, LookupStopOfHost(errno)};
  }
  return {ResolvedName{std::move(folder), std::move(leaf), linkOwner}, {}};
}

} // namespace

NameLookup ResolveName(std::string_view path, const Runner& runner) {
  // The kernel reads a name up to its first NUL byte; so does every look.
  path = path.substr(0, path.find('\0'));
  int linksLeft = MostLinksOnOneName;
  return ResolveFrom(OpenFolderAt(AT_FDCWD, "."), path, linksLeft, runner, std::nullopt);
}

UniqueFd SameFolder(const UniqueFd& folder) {
  return UniqueFd(::fcntl(folder.Get(), F_DUPFD_CLOEXEC, 0));
}

bool IsSameFolder(const UniqueFd& one, const UniqueFd& other) {
  struct stat first {};
  struct stat second {};
  return ::fstat(one.Get(), &first) == 0 && ::fstat(other.Get(), &second) == 0 &&
         IsSameFile(first, second);
}

namespace {

struct FollowedLeaf {
  std::optional<ResolvedName> where;
  bool kernelFollows = false;
  Stop failure;
  std::string whereText;
};

// How a link's target is named for showing, from the name of the link.
std::string TextOfTarget(std::string_view linkText, const std::string& target) {
  if (target.front() == '/') {
    return target;
  }
  const std::size_t slash = linkText.find_last_of('/');
  return std::string(slash == std::string_view::npos ? std::string_view()
                                                     : linkText.substr(0, slash + 1)) +
         target;
}

// Tries the last component, and where that fails because a link stands
// there, applies the link rule and tries again where the link leads. The
// attempt gets the name and whether the kernel is to follow a link itself
// (its own, under /proc); it returns whether it is done, and leaves errno
// set when it is not.
template <typename Attempt>
FollowedLeaf FollowLeafLinks(const ResolvedName& name, std::string_view shownText,
                             const Runner& runner, Attempt attempt) {
  int linksLeft = MostLinksOnOneName;
  ResolvedName current{SameFolder(name.folder), name.leaf, name.linkOwner};
  std::string text(shownText);
  for (;;) {
    if (attempt(current, false)) {
      return {std::move(current), false, {}, std::move(text)};
    }
    // A link fails an open with ELOOP, and in a sticky folder even with
    // EACCES before that: every failure first asks whether a link stands
    // there.
    const int error = errno;
    std::optional<uid_t> linkOwner = current.linkOwner;
    const LinkReading link = ReadLink(current.folder.Get(), current.leaf, runner, linkOwner);
    if (link.kind == LinkReading::Kind::NotALink) {
      return {std::nullopt, false, LookupStopOfHost(error), {}};
    }
    if (link.kind == LinkReading::Kind::Refused) {
      return {std::nullopt, false, RefusedLinkStop(), {}};
    }
    if (--linksLeft < 0) {
      return {std::nullopt, false, MissingFolder(ELOOP), {}};
    }
    if (link.kind == LinkReading::Kind::KernelMade) {
      if (attempt(current, true)) {
        return {std::move(current), true, {}, std::move(text)};
      }
      return {std::nullopt, false, LookupStopOfHost(errno), {}};
    }
    NameLookup target =
        ResolveFrom(SameFolder(current.folder), link.target, linksLeft, runner, linkOwner);
    if (!target.name) {
      return {std::nullopt, false, target.failure, {}};
    }
    current = std::move(*target.name);
    text = TextOfTarget(text, link.target);
  }
}

} // namespace

LeafStatus StatFollowingLinks(const ResolvedName& name, std::string_view shownText,
                              const Runner& runner) {
  std::optional<struct stat> info;
  FollowedLeaf followed =
      FollowLeafLinks(name, shownText, runner, [&](const ResolvedName& at, bool kernelFollows) {
        struct stat status {};
        const int noFollow = kernelFollows ? 0 : AT_SYMLINK_NOFOLLOW;
        if (::fstatat(at.folder.Get(), at.leaf.c_str(), &status, noFollow) != 0) {
          // Nothing there is an answer too: the name is free.
          return errno == ENOENT;
        }
        if (S_ISLNK(status.st_mode)) {
          errno = ELOOP;
          return false;
        }
        info = status;
        return true;
      });
  return {info, std::move(followed.where), followed.kernelFollows, followed.failure,
          std::move(followed.whereText)};
}

UniqueFd OpenFound(const ResolvedName& where, bool kernelFollows, int flags, mode_t mode) {
  const int noFollow = kernelFollows ? 0 : O_NOFOLLOW;
  return UniqueFd(
      ::openat(where.folder.Get(), where.leaf.c_str(), flags | noFollow | O_CLOEXEC, mode));
}

} // namespace qn
