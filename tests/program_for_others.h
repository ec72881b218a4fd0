#pragma once

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>
#include <unistd.h>

namespace qn::testing {

// Whether a user who is neither the owner nor in the group may look up
// every folder on the way to the file, and read and execute the file: a
// tree cloned into root's home (0700) or a mktemp -d folder is out of
// their reach, however open the build folder is.
inline bool OthersMayStart(const std::filesystem::path& program) {
  std::error_code error;
  const std::filesystem::path given = std::filesystem::absolute(program, error);
  const std::filesystem::path real = std::filesystem::canonical(program, error);
  if (error) {
    return false;
  }
  struct stat info {};
  if (::stat(real.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      (info.st_mode & (S_IROTH | S_IXOTH)) != (S_IROTH | S_IXOTH)) {
    return false;
  }
  // The name as given and the file it leads to: links on the way are
  // followed through folders of their own.
  for (const std::filesystem::path& path : {given, real}) {
    for (std::filesystem::path folder = path.parent_path();; folder = folder.parent_path()) {
      if (::stat(folder.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) {
        return false;
      }
      if (folder == folder.root_path() || folder.empty()) {
        break;
      }
    }
  }
  return true;
}

// The built program as another user may start it: QN_CONV_PATH itself
// where others may reach it, or else a copy of it under the same name in a
// scratch folder of its own under /tmp, made once per test process and
// removed when the process ends. No path, and why, when neither works.
class ProgramForOthers {
public:
  static const ProgramForOthers& Get() {
    static const ProgramForOthers program;
    return program;
  }

  // Empty when another user cannot start the program.
  const std::string& Path() const { return path_; }
  const std::string& WhyNot() const { return whyNot_; }

  ~ProgramForOthers() {
    // A child that the test forked ends with _exit; only the process that
    // made the copy removes it.
    if (!scratch_.empty() && ::getpid() == maker_) {
      std::error_code ignored;
      std::filesystem::remove_all(scratch_, ignored);
    }
  }
  ProgramForOthers(const ProgramForOthers&) = delete;
  ProgramForOthers& operator=(const ProgramForOthers&) = delete;

private:
  ProgramForOthers() {
    if (OthersMayStart(QN_CONV_PATH)) {
      path_ = QN_CONV_PATH;
      return;
    }
    std::string pattern = "/tmp/qn_conv_program_XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      whyNot_ = CannotCopy("no scratch folder can be made under /tmp (" +
                           std::string(std::strerror(errno)) + ")");
      return;
    }
    scratch_ = pattern;
    const std::filesystem::path copy = scratch_ / "qn_conv";
    std::error_code error;
    std::filesystem::copy_file(QN_CONV_PATH, copy, error);
    if (error) {
      whyNot_ =
          CannotCopy("it cannot be copied to " + scratch_.string() + " (" + error.message() + ")");
      return;
    }
    struct statvfs mount {};
    if (::chmod(scratch_.c_str(), 0755) != 0 || ::chmod(copy.c_str(), 0755) != 0) {
      whyNot_ = CannotCopy("its copy in " + scratch_.string() + " cannot be opened to them");
    } else if (::statvfs(scratch_.c_str(), &mount) == 0 && (mount.f_flag & ST_NOEXEC) != 0) {
      whyNot_ = CannotCopy("/tmp is mounted noexec");
    } else if (!OthersMayStart(copy)) {
      whyNot_ = CannotCopy("its copy in " + scratch_.string() + " is out of their reach too");
    } else {
      path_ = copy.string();
    }
  }

  static std::string CannotCopy(const std::string& reason) {
    return std::string("another user cannot reach the program at " QN_CONV_PATH ", and ") + reason;
  }

  std::string path_;
  std::string whyNot_;
  std::filesystem::path scratch_;
  pid_t maker_ = ::getpid();
};

// Whether this process may play nobody (65534): only root may take another
// user's ids, and it does so through setpriv.
inline bool MayPlayNobody() {
  return ::geteuid() == 0 &&
         std::system("setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null") == 0;
}

// Why nobody cannot run the built program here, for a test to skip with;
// empty when it can.
inline std::string WhyNobodyCannotRunTheProgram() {
  if (!MayPlayNobody()) {
    return "playing another user needs root and setpriv";
  }
  if (ProgramForOthers::Get().Path().empty()) {
    return ProgramForOthers::Get().WhyNot();
  }
  return "";
}

} // namespace qn::testing
