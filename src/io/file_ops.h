#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace qn {

// Which file a name or handle denotes, whatever the path to it.
struct FileIdentity {
  dev_t device;
  ino_t inode;
  bool operator==(const FileIdentity&) const = default;
};

// The file the name leads to, following links; nothing when there is none.
std::optional<FileIdentity> IdentityOfName(const std::string& name);

// Deletes a file by name or ends the run.
void DeleteFile(const std::string& name);

// Removes whatever stands under the name (a file or a link, never what a
// link points to); a name that is free is fine. Other failures end the run.
void RemoveNameIfPresent(const std::string& name);

// Gives a file another name in one step, replacing a file of that name, or
// ends the run.
void RenameFile(const std::string& from, const std::string& to);

} // namespace qn
