#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <grp.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "convert/backup_choice.h"
#include "convert/screen_job.h"
#include "foreseen_result.h"
#include "io/file_facts.h"
#include "io/live_file_system.h"
#include "program_for_others.h"
#include "program_runner.h"
#include "run/job_check.h"
#include "temp_folder.h"

// Random job files of chained jobs, where most sources are what an earlier
// job of the same run left: the check must foresee the run exactly, from
// the exit status and the message down to what each name holds after each
// job (kind, size, owner, group, mode, how many names it has, and whether
// the runner may read and write it).
namespace qn::testing {
namespace {

constexpr uid_t Nobody = 65534;
// Owns some of the files: a user who is neither root nor the runner.
constexpr uid_t Stranger = 4321;

const std::vector<std::string> Names = {"A.BBS", "B.BBS",     "C.BBS", "D",
                                        "E.OUT", "sub/F.BBS", "sub/G"};
// A link to C.BBS, in some cases, and in some of them the stranger's.
const std::string LinkName = "L.BBS";
// A second name of B.BBS, in some cases: a hard link.
const std::string HardLinkName = "H.BBS";
// The run's names end at a NUL byte: this one is A.BBS.
const std::string NameWithNul("A.BBS\0x", 7);

struct InitialFile {
  std::string name;
  std::string bytes;
  mode_t mode = 0644;
  bool strangers = false;
};

struct ChainCase {
  unsigned seed = 0;
  bool asNobody = false;
  mode_t umask = 022;
  bool stickyFolder = false;
  bool link = false;
  bool strangersLink = false;
  bool hardLink = false;
  // --backup, or nothing.
  BackupChoice backup;
  std::vector<InitialFile> files;
  std::vector<ScreenJob> jobs;

  uid_t Runner() const { return asNobody ? Nobody : ::geteuid(); }

  std::vector<std::string> Options() const {
    switch (backup.kind) {
    case BackupChoice::Kind::None:
      break;
    case BackupChoice::Kind::Simple:
      return {"--suffix=" + backup.suffix};
    case BackupChoice::Kind::Numbered:
      return {"--backup=numbered"};
    }
    return {};
  }

  // Not JobFileText: every job is written under a count that may be smaller
  // on purpose, so that the run reads only the jobs before a given one.
  std::string JobFile(std::size_t count) const {
    std::string text = std::to_string(count) + "\r\n";
    for (const ScreenJob& job : jobs) {
      text += job.SourceName + "\r\n" + job.DestName + "\r\n" + job.OptionLetters + "\r\n";
    }
    return text;
  }

  std::string Describe() const {
    std::ostringstream out;
    out << "seed " << seed << (asNobody ? ", run as nobody" : ", run as the test's user")
        << ", umask 0" << std::oct << umask << std::dec << (stickyFolder ? ", sticky folders" : "")
        << (link ? (strangersLink ? ", L.BBS the stranger's link to C.BBS"
                                  : ", L.BBS a link to C.BBS")
                 : "")
        << (hardLink ? ", H.BBS a hard link of B.BBS" : "");
    for (const std::string& option : Options()) {
      out << ", " << option;
    }
    out << "\nfiles:\n";
    for (const InitialFile& file : files) {
      out << "  " << file.name << " 0" << std::oct << file.mode << std::dec << " "
          << file.bytes.size() << " bytes" << (file.strangers ? ", another user's" : "") << "\n";
    }
    out << "job file:\n" << JobFile(jobs.size());
    return out.str();
  }
};

std::string RandomScreen(std::mt19937& random) {
  static const std::string Alphabet = "abcde\x02\x0c\x03\x13\x10\r\n";
  std::string bytes(random() % 300, 'x');
  for (char& c : bytes) {
    c = Alphabet[random() % Alphabet.size()];
  }
  if (random() % 3 != 0) {
    bytes += "\x13\x10";
  }
  return bytes;
}

// What an editor appends to a screen, for --strip-sauce to leave out: the
// record, with or without the 0x1A before it and a comment block, whose
// count does not always match the block.
std::string RandomSauceTail(std::mt19937& random) {
  const auto block = static_cast<int>(random() % 3);
  const auto counted = static_cast<char>(random() % 4 == 0 ? block + 1 : block);
  std::string tail = random() % 2 == 0 ? "\x1a" : "";
  if (block > 0) {
    tail += "COMNT" + std::string(static_cast<std::size_t>(block) * 64, 'c');
  }
  return tail + "SAUCE00" + std::string(97, ' ') + counted + std::string(23, '\0');
}

ChainCase Generate(unsigned seed, bool mayPlayNobody, bool sauce) {
  std::mt19937 random(seed);
  ChainCase c;
  c.seed = seed;
  c.asNobody = mayPlayNobody && random() % 2 == 0;
  const mode_t umasks[] = {022, 077, 0222, 0400};
  c.umask = umasks[random() % 4];
  c.stickyFolder = ::geteuid() == 0 && random() % 4 == 0;
  c.link = random() % 2 == 0;
  std::vector<std::string> existing;
  for (const std::string& name : Names) {
    if (random() % 6 == 0) {
      continue;
    }
    existing.push_back(name);
    const mode_t modes[] = {0644, 0644, 0444, 0600, 0640, 0664};
    c.files.push_back(
        {name, RandomScreen(random), modes[random() % 6], ::geteuid() == 0 && random() % 4 == 0});
  }
  existing.push_back(NameWithNul);
  if (c.link) {
    existing.push_back(LinkName);
  }
  c.hardLink =
      random() % 2 == 0 && std::find(existing.begin(), existing.end(), "B.BBS") != existing.end();
  if (c.hardLink) {
    existing.push_back(HardLinkName);
  }
  std::vector<std::string> jobNames = Names;
  jobNames.insert(jobNames.end(), {LinkName, HardLinkName, NameWithNul});
  const char* letters[] = {"NNNNN", "YNNYN", "NNNNY", "YYYYY", "NNNYN", "nnnny", "YNNNY"};
  const std::size_t count = 2 + random() % 9;
  std::vector<std::string> written;
  for (std::size_t i = 0; i < count; ++i) {
    ScreenJob job;
    const std::vector<std::string>& from = !written.empty() && random() % 10 < 7 ? written
                                           : !existing.empty()                   ? existing
                                                                                 : jobNames;
    job.SourceName = from[random() % from.size()];
    job.DestName = random() % 4 == 0 ? job.SourceName : jobNames[random() % jobNames.size()];
    job.OptionLetters = letters[random() % 7];
    written.push_back(job.DestName);
    c.jobs.push_back(job);
  }
  // Drawn last, so that every case drawn before it stays as it was.
  c.strangersLink = c.link && ::geteuid() == 0 && random() % 2 == 0;
  // And after it the backups, a third of the runs each, with some older
  // backups, simple or numbered, for the new ones to meet, and some jobs
  // that read or write a backup's name.
  const auto backups = random() % 3;
  c.backup.kind = backups == 0   ? BackupChoice::Kind::None
                  : backups == 1 ? BackupChoice::Kind::Simple
                                 : BackupChoice::Kind::Numbered;
  c.backup.suffix = random() % 2 == 0 ? "~" : ".BBS";
  if (c.backup.Keeps()) {
    const std::vector<std::string> backupNames = {"A.BBS~", "C.BBS.~1~", "sub/F.BBS.BBS",
                                                  "B.BBS.BBS", "D.~1~"};
    for (std::size_t i = 0; i < 3; ++i) {
      if (random() % 3 == 0) {
        c.files.push_back(
            {backupNames[i], RandomScreen(random), 0644, ::geteuid() == 0 && random() % 4 == 0});
      }
    }
    for (ScreenJob& job : c.jobs) {
      if (random() % 5 == 0) {
        (random() % 2 == 0 ? job.SourceName : job.DestName) =
            backupNames[random() % backupNames.size()];
      }
    }
  }
  // And last, where the run leaves records out, half the files end in one.
  if (sauce) {
    for (InitialFile& file : c.files) {
      if (random() % 2 == 0) {
        file.bytes += RandomSauceTail(random);
      }
    }
  }
  return c;
}

void Own(const std::filesystem::path& path, uid_t owner) {
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(path.c_str(), owner, owner), 0) << path;
  }
}

// The folder as the case describes it, before any job.
void Materialize(const ChainCase& c, const TempFolder& folder, std::size_t jobCount) {
  std::filesystem::create_directory(folder / "sub");
  for (const std::filesystem::path& place : {folder.Path(), folder / "sub"}) {
    if (c.stickyFolder) {
      Own(place, 0);
      ::chmod(place.c_str(), 01777);
    } else {
      Own(place, c.Runner());
      ::chmod(place.c_str(), 0755);
    }
  }
  for (const InitialFile& file : c.files) {
    folder.Write(file.name, file.bytes);
    Own(folder / file.name, file.strangers ? Stranger : c.Runner());
    ::chmod((folder / file.name).c_str(), file.mode);
  }
  if (c.hardLink) {
    std::filesystem::create_hard_link(folder / "B.BBS", folder / HardLinkName);
  }
  if (c.link) {
    std::filesystem::create_symlink("C.BBS", folder / LinkName);
    if (::geteuid() == 0) {
      const uid_t owner = c.strangersLink ? Stranger : c.Runner();
      ASSERT_EQ(::lchown((folder / LinkName).c_str(), owner, owner), 0);
    }
  }
  folder.Write("jobs.cfg", c.JobFile(jobCount));
  Own(folder / "jobs.cfg", c.Runner());
}

// The test process takes the runner's place for as long as it lives: its
// user, group, groups and umask, as the program will have them.
class ActingAs {
public:
  explicit ActingAs(const ChainCase& c) : umask_(::umask(c.umask)) {
    if (c.asNobody) {
      acting_ = ::setgroups(0, nullptr) == 0 && ::setegid(Nobody) == 0 && ::seteuid(Nobody) == 0;
    }
  }
  ~ActingAs() {
    if (acting_) {
      [[maybe_unused]] const int user = ::seteuid(0);
      [[maybe_unused]] const int group = ::setegid(0);
      const gid_t root = 0;
      ::setgroups(1, &root);
    }
    ::umask(umask_);
  }
  ActingAs(const ActingAs&) = delete;
  ActingAs& operator=(const ActingAs&) = delete;

private:
  mode_t umask_;
  bool acting_ = false;
};

// What a look at the name finds, in words that compare.
std::string Seen(const NameFacts& facts) {
  if (!facts.file) {
    return "nothing";
  }
  const struct stat& s = facts.file->status;
  std::ostringstream out;
  if (facts.lastComponent && S_ISLNK(facts.lastComponent->st_mode)) {
    out << "link to ";
  }
  out << (S_ISREG(s.st_mode) ? "file" : "other") << " 0" << std::oct << (s.st_mode & 07777)
      << std::dec << " " << s.st_uid << ":" << s.st_gid << " " << s.st_size << " bytes "
      << s.st_nlink << (s.st_nlink == 1 ? " name" : " names") << (facts.file->mayRead ? " r" : " -")
      << (facts.file->mayWrite ? "w" : "-");
  return out.str();
}

std::vector<std::string> SeenNow(const FileSystemView& view) {
  std::vector<std::string> seen;
  std::vector<std::string> names = Names;
  names.insert(names.end(), {LinkName, HardLinkName});
  // And every backup a run of the case may keep.
  for (const std::string& name : std::vector<std::string>(names)) {
    for (const char* backup : {"~", ".BBS", ".~1~", ".~2~", ".~3~"}) {
      names.push_back(name + backup);
    }
  }
  for (const std::string& name : names) {
    seen.push_back(name + ": " + Seen(view.Look(name)));
  }
  return seen;
}

struct Foreseen {
  int status = 0;
  std::string output;
  // What each name holds after each job that goes through, as the check
  // says the earlier jobs leave it, with the job's number.
  std::vector<std::pair<int, std::vector<std::string>>> afterJob;
};

Foreseen CheckInProcess(const ChainCase& c, const TempFolder& folder, const RunOptions& options) {
  Foreseen foreseen;
  const WorkingDirectory inFolder(folder.Path());
  const ActingAs runner(c);
  JobFileCheck check = CheckJobFile(
      "jobs.cfg",
      [&](int job, const FileSystemView& view) {
        foreseen.afterJob.emplace_back(job, SeenNow(view));
      },
      options);
  foreseen.status = check.status;
  foreseen.output = std::move(check.report);
  return foreseen;
}

std::vector<std::string> LookAfterRun(const ChainCase& c, const TempFolder& folder) {
  const WorkingDirectory inFolder(folder.Path());
  const ActingAs runner(c);
  return SeenNow(LiveFileSystem(std::nullopt));
}

std::vector<std::string> RunnerWrapper(const ChainCase& c) {
  std::vector<std::string> wrapper;
  if (c.asNobody) {
    wrapper = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  char umask[8];
  std::snprintf(umask, sizeof umask, "%04o", static_cast<unsigned>(c.umask));
  wrapper.insert(wrapper.end(),
                 {"sh", "-c", std::string("umask ") + umask + "; exec \"$@\"", "sh"});
  return wrapper;
}

// Nobody starts the program through a shell, which must reach it.
std::string Program(const ChainCase& c) {
  return c.asNobody ? ProgramForOthers::Get().Path() : std::string(QN_CONV_PATH);
}

void ExpectChainsForeseen(const RunOptions& options, unsigned seeds) {
  // Where nobody cannot be played at all, the chains are run by this user
  // alone; where it can but cannot reach the program, they are not run.
  const bool mayPlayNobody = MayPlayNobody();
  if (const std::string why = WhyNobodyCannotRunTheProgram(); mayPlayNobody && !why.empty()) {
    GTEST_SKIP() << why;
  }
  int foreseenWrongly = 0;
  for (unsigned seed = 1; seed <= seeds && foreseenWrongly < 5; ++seed) {
    const ChainCase c = Generate(seed, mayPlayNobody, options.conversion.stripSauce);
    RunOptions caseOptions = options;
    caseOptions.conversion.backup = c.backup;
    std::vector<std::string> arguments = c.Options();
    if (options.keepGoing) {
      arguments.push_back("--keep-going");
    }
    if (options.conversion.stripSauce) {
      arguments.push_back("--strip-sauce");
    }
    arguments.push_back("jobs.cfg");
    TempFolder checked;
    Materialize(c, checked, c.jobs.size());
    const Foreseen foreseen = CheckInProcess(c, checked, caseOptions);

    TempFolder whole;
    Materialize(c, whole, c.jobs.size());
    const ProgramResult run = RunProgram(whole.Path(), arguments, RunnerWrapper(c), Program(c));
    // 0 when the run converts every job; 1 when it stops, converts nothing
    // or goes past a failure, and the message it stops with or the first
    // failure's.
    const bool foreseenWhole = foreseen.status == 0;
    std::string wrong;
    if (foreseenWhole !=
        (run.exitStatus == 0 && run.output.find("like to assist") != std::string::npos)) {
      wrong = std::string(foreseenWhole ? "the check said every job converts"
                                        : "the check said the run stops") +
              ", and the run ended with exit status " + std::to_string(run.exitStatus) +
              (foreseenWhole ? " before its notice box" : " after converting every job");
    } else if (!foreseenWhole) {
      const std::optional<ForeseenResult> result = ForeseenResultOf(foreseen.output);
      const std::string message = result ? result->message : std::string();
      const int status = result ? result->exitStatus : 0;
      const std::string count = CountOfKeepingGoing(foreseen.output);
      if (status != run.exitStatus || run.output.find(message) == std::string::npos) {
        wrong = "the check foresaw \"" + message + "\" and status " + std::to_string(status);
      } else if (options.keepGoing &&
                 (count.empty() ||
                  run.output.find(": " + count + " (exit status ") == std::string::npos)) {
        wrong = "the check foresaw \"" + count + "\"";
      }
    }
    // After each job that goes through, a fresh look finds what the check
    // said that job leaves. A job's plan may depend on the jobs after it (a
    // backup takes none of their names), so the jobs up to it are checked
    // as they are then run, on their own.
    for (std::size_t k = 0; wrong.empty() && k < foreseen.afterJob.size(); ++k) {
      const int job = foreseen.afterJob[k].first;
      TempFolder prefix;
      Materialize(c, prefix, static_cast<std::size_t>(job));
      const Foreseen ofThePrefix = CheckInProcess(c, prefix, caseOptions);
      if (ofThePrefix.afterJob.empty() || ofThePrefix.afterJob.back().first != job) {
        wrong = "the check of the jobs up to job " + std::to_string(job) +
                " does not see it go through:\n" + ofThePrefix.output;
        break;
      }
      const std::vector<std::string>& foreseenThen = ofThePrefix.afterJob.back().second;
      const ProgramResult partial =
          RunProgram(prefix.Path(), arguments, RunnerWrapper(c), Program(c));
      const std::vector<std::string> seen = LookAfterRun(c, prefix);
      // Past a failure a run goes on, and ends with the failure's status.
      if ((!options.keepGoing && partial.exitStatus != 0) || seen != foreseenThen) {
        wrong = "after job " + std::to_string(job) + " (exit status " +
                std::to_string(partial.exitStatus) + "):";
        for (std::size_t n = 0; n < seen.size(); ++n) {
          if (seen[n] != foreseenThen[n]) {
            wrong += "\n  the run left  " + seen[n] + "\n  the check saw " + foreseenThen[n];
          }
        }
      }
    }
    if (!wrong.empty()) {
      ++foreseenWrongly;
      ADD_FAILURE() << wrong << "\n"
                    << c.Describe() << "check:\n"
                    << foreseen.output << "run:\n"
                    << run.output;
    }
  }
}

TEST(ChainedJobs, AreForeseenExactlyByTheCheck) {
  ExpectChainsForeseen({}, 300);
}

// Past a failed job the chain goes on, but for the jobs that depend on it.
TEST(ChainedJobs, ThatGoPastTheirFailuresAreForeseenExactlyByTheCheck) {
  RunOptions keepGoing;
  keepGoing.keepGoing = true;
  ExpectChainsForeseen(keepGoing, 300);
}

// And so are those that leave the records of their sources out, down to
// each size, whatever the backups keep and the failures hold back.
TEST(ChainedJobs, ThatLeaveOutSauceRecordsAreForeseenExactlyByTheCheck) {
  RunOptions options;
  options.conversion.stripSauce = true;
  options.keepGoing = true;
  ExpectChainsForeseen(options, 300);
}

} // namespace
} // namespace qn::testing
