#pragma once

#include <cerrno>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "io/file_facts.h"
#include "io/runner.h"

namespace qn::testing {

// A file system made of facts, for the rules that decide a job's plan: what
// each name shows is set by the test, and nothing is ever opened.
class FakeFileSystem final : public FileSystemView {
public:
  // What one name shows.
  struct Name {
    std::optional<Stop> failure;
    FolderFacts folder;
    // What stands under the name itself; a link leads to `file`.
    std::optional<struct stat> lastComponent;
    std::optional<FileFacts> file;
    // A link's target: its last component and how it is shown.
    std::string followedLeaf;
    std::string followedText;
    bool kernelFollows = false;
    // Whether another run holds the file, as its lock would say.
    RunHold hold{RunHold::Is::Free, 0};
    // The job of a checked run that wrote it.
    int writtenBy = 0;
  };

  FakeFileSystem() {
    runner.user = 1000;
    runner.group = 1000;
    folder = FolderOf(1000, S_IFDIR | 0755);
  }

  static FolderFacts FolderOf(uid_t owner, mode_t mode) {
    FolderFacts facts;
    facts.status.st_dev = 1;
    facts.status.st_ino = 2;
    facts.status.st_uid = owner;
    facts.status.st_gid = owner;
    facts.status.st_mode = mode;
    facts.mayChange = true;
    return facts;
  }

  static struct stat StatusOf(mode_t mode, uid_t owner, gid_t group, ino_t inode) {
    struct stat status {};
    status.st_dev = 1;
    status.st_ino = inode;
    status.st_mode = mode;
    status.st_uid = owner;
    status.st_gid = group;
    status.st_nlink = 1;
    status.st_size = 100;
    return status;
  }

  // A file with the rights the kernel would give the runner by its bits.
  FileFacts FileOf(mode_t mode, uid_t owner, gid_t group, ino_t inode) const {
    FileFacts facts;
    facts.status = StatusOf(mode, owner, group, inode);
    const mode_t bits = runner.privileged       ? 07
                        : owner == runner.user  ? (mode >> 6) & 07
                        : group == runner.group ? (mode >> 3) & 07
                                                : mode & 07;
    facts.mayRead = (bits & 04) != 0;
    facts.mayWrite = (bits & 02) != 0;
    facts.writeError = facts.mayWrite ? 0 : EACCES;
    return facts;
  }

  // A regular file, or another kind, that stands under the name itself.
  Name& Put(const std::string& text, mode_t mode, uid_t owner = 1000, gid_t group = 1000) {
    Name& name = names[text];
    name.folder = folder;
    name.file = FileOf(mode, owner, group, nextInode++);
    name.lastComponent = name.file->status;
    return name;
  }

  // A link to another file, shown as `target`.
  Name& Link(const std::string& text, const std::string& target, mode_t mode) {
    Name& name = names[text];
    name.folder = folder;
    name.lastComponent = StatusOf(S_IFLNK | 0777, runner.user, runner.group, nextInode++);
    name.file = FileOf(mode, runner.user, runner.group, nextInode++);
    name.followedText = target;
    name.followedLeaf = target.substr(target.find_last_of('/') + 1);
    return name;
  }

  Runner RunnerOfJob() const override { return runner; }
  std::optional<FileIdentity> JobFile() const override { return jobFile; }

  NameFacts Look(const std::string& text) const override {
    NameFacts facts;
    facts.text = text;
    const auto known = names.find(text);
    if (text.empty()) {
      facts.failure = LookupStop(2, 0);
      return facts;
    }
    Name missing;
    missing.folder = folder;
    const Name& name = known != names.end() ? known->second : missing;
    if (name.failure) {
      facts.failure = name.failure;
      return facts;
    }
    facts.asWritten = ResolvedName{UniqueFd(), text.substr(text.find_last_of('/') + 1)};
    facts.folderAsWritten = name.folder;
    facts.folder = name.folder;
    facts.lastComponent = name.lastComponent;
    facts.foundAfterLinks = true;
    facts.file = name.file;
    facts.kernelFollows = name.kernelFollows;
    facts.writtenBy = name.writtenBy;
    facts.textAfterLinks = text;
    if (!name.followedLeaf.empty()) {
      facts.followed = ResolvedName{UniqueFd(), name.followedLeaf};
      facts.textAfterLinks = name.followedText;
    }
    return facts;
  }

  NameFacts LookIn(const ResolvedName&, const std::string& text,
                   const std::string&) const override {
    return Look(text);
  }

  std::optional<FoundBytes> ReadFound(const NameFacts&) const override { return std::nullopt; }

  RunHold HeldByARun(const NameFacts& facts) const override {
    const auto known = names.find(facts.text);
    return known != names.end() ? known->second.hold : RunHold{};
  }

  // The last components of the names put, wherever they are: the tests
  // put their names in one folder.
  std::optional<std::vector<std::string>> NamesBeside(const ResolvedName&, const FolderFacts&,
                                                      const std::string& prefix) const override {
    if (!folderReadable) {
      return std::nullopt;
    }
    std::vector<std::string> leaves;
    for (const auto& [text, name] : names) {
      const std::string leaf = text.substr(text.find_last_of('/') + 1);
      if (name.lastComponent && leaf.starts_with(prefix)) {
        leaves.push_back(leaf);
      }
    }
    return leaves;
  }

  Runner runner;
  std::optional<FileIdentity> jobFile;
  // The folder that new names are put in, and that names not put anywhere
  // are missing from.
  FolderFacts folder;
  std::map<std::string, Name> names;
  ino_t nextInode = 100;
  // Whether the folder's names may be listed, as numbered backups need.
  bool folderReadable = true;
};

} // namespace qn::testing
