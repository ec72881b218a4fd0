#include "run/command_line.h"

#include <string_view>

#include "run/check_words.h"

namespace qn {

namespace {

constexpr const char* Usage =
    "Usage: qn_conv [OPTION]... [--] [JOBFILE]\n"
    "       qn_conv --check [--strict] [OPTION]... [--] [JOBFILE]\n"
    "Converts bulletin-board screens as the job file lists them (default: qn_conv.cfg\n"
    "in the current folder).\n"
    "\n"
    "The job file holds the number of jobs, then three lines per job: the source\n"
    "screen, the destination, and five option letters (Y or N):\n"
    "  1 start with 0x0C   2 then 0x03   3 then 0x02\n"
    "  4 end with 0x13 0x10 and a line end   5 delete the source afterwards\n"
    "The same name as source and destination converts the screen in place.\n"
    "Its lines may end in CR LF (DOS), LF (Linux) or CR alone.\n"
    "\n"
    "Exit status: 0 when every job is done, 2 for an unknown option or a second job\n"
    "file, otherwise the error number of the report; a job file or source that\n"
    "cannot be opened ends with 2 (missing), 3 (a folder on its path missing) or 5\n"
    "(no access, a folder), not with 0 as the original tool did. With --keep-going\n"
    "the status is the first failed job's.\n"
    "See qn_conv(1).\n"
    "\n"
    "      --check    tell what the run would do with each job, changing nothing;\n"
    "                 exit status 0 when it would convert every job, 1 when it\n"
    "                 would convert nothing, stop early or report an error, 2\n"
    "                 when the job file cannot be opened or the report written\n"
    "      --strict   with --check: exit status 1 on any warning (notes do not\n"
    "                 count), each warning also written on the standard error\n"
    "      --backup[=simple|numbered]\n"
    "                 keep each file a job replaces or deletes under a backup\n"
    "                 name in its own folder: NAME~ (simple, the default) or the\n"
    "                 next free NAME.~N~ (numbered); --check names each backup\n"
    "      --suffix=SUFFIX\n"
    "                 the suffix of a simple backup instead of ~; implies --backup\n"
    "      --         the next argument is the job file, even if it starts with -\n"
    "  -h, --help     show this text\n"
    "      --keep-going\n"
    "                 a job that fails is reported, and the run goes on with the\n"
    "                 next one, but for a job that would use a name that a failed\n"
    "                 job was to write, which is not begun; with --check, foresee\n"
    "                 such a run\n"
    "  -q, --quiet    a run's plain log alone, on a terminal too: each status line,\n"
    "                 message and report, then the outcome line; no boxes, blank\n"
    "                 lines, colours or bell\n"
    "      --strip-sauce\n"
    "                 convert a regular source that ends in a SAUCE record without\n"
    "                 it, its comment block and the 0x1A before them; with\n"
    "                 --check, foresee such a run\n"
    "      --version  show the version\n"
    "Options come before the job file, and a run reads one job file; a job file\n"
    "named like an option is given after -- or as ./NAME.\n";

#ifndef QN_VERSION
#define QN_VERSION "unknown"
#endif

// "-" alone is a name, as it is for most tools; anything else that starts
// with "-" is meant as an option.
bool LooksLikeAnOption(const std::string& argument) {
  return argument.size() > 1 && argument.front() == '-';
}

CommandLine Refused(std::string message) {
  CommandLine line;
  line.mode = CommandLine::Mode::Refused;
  line.error = std::move(message);
  return line;
}

constexpr std::string_view BackupOption = "--backup";
constexpr std::string_view SuffixOption = "--suffix";

// --backup and --suffix, as cp and install spell them, with or without
// their value.
bool IsBackupOption(std::string_view argument) {
  for (const std::string_view option : {BackupOption, SuffixOption}) {
    if (argument.starts_with(option) &&
        (argument.size() == option.size() || argument[option.size()] == '=')) {
      return true;
    }
  }
  return false;
}

// Takes --backup[=simple|numbered] or --suffix=SUFFIX into the choice; why
// it is refused, or nothing. A suffix alone asks for simple backups, and a
// later option overrides an earlier one, as with cp.
std::optional<std::string> TakeBackupOption(std::string_view argument, BackupChoice& backup) {
  if (argument.starts_with(SuffixOption)) {
    if (argument.size() == SuffixOption.size()) {
      return "option '--suffix' needs its suffix: --suffix=SUFFIX";
    }
    const std::string_view suffix = argument.substr(SuffixOption.size() + 1);
    if (suffix.empty()) {
      return "the backup suffix may not be empty: the backup would be the file's own name";
    }
    // A backup stays in the folder of the file it keeps.
    if (suffix.find('/') != std::string_view::npos) {
      return "the backup suffix may not hold a '/': a backup stays beside the file it keeps";
    }
    backup.suffix = suffix;
    if (!backup.Keeps()) {
      backup.kind = BackupChoice::Kind::Simple;
    }
    return std::nullopt;
  }
  const std::string_view kind = argument.size() == BackupOption.size()
                                    ? std::string_view("simple")
                                    : argument.substr(BackupOption.size() + 1);
  if (kind == "simple") {
    backup.kind = BackupChoice::Kind::Simple;
  } else if (kind == "numbered") {
    backup.kind = BackupChoice::Kind::Numbered;
  } else {
    return "invalid argument '" + std::string(kind) + "' for '--backup': simple or numbered";
  }
  return std::nullopt;
}

} // namespace

CommandLine ParseCommandLine(std::span<const std::string> arguments) {
  CommandLine line;
  if (!arguments.empty()) {
    const std::string& first = arguments.front();
    if (first == "--help" || first == "-h") {
      line.mode = CommandLine::Mode::Help;
      return line;
    }
    if (first == "--version") {
      line.mode = CommandLine::Mode::Version;
      return line;
    }
  }
  // The options before the job file, in any order; each of --check and
  // --strict once, so that a doubled one is taken for the typo it is.
  bool check = false;
  std::string quiet;
  std::size_t next = 0;
  for (; next < arguments.size(); ++next) {
    const std::string& option = arguments[next];
    if (option == "--check" && !check) {
      check = true;
    } else if (option == "--strict" && !line.strict) {
      line.strict = true;
    } else if (option == "-q" || option == "--quiet") {
      quiet = option;
    } else if (option == "--keep-going") {
      line.options.keepGoing = true;
    } else if (option == "--strip-sauce") {
      line.options.conversion.stripSauce = true;
    } else if (IsBackupOption(option)) {
      if (std::optional<std::string> refusal =
              TakeBackupOption(option, line.options.conversion.backup)) {
        return Refused(std::move(*refusal));
      }
    } else {
      break;
    }
  }
  // --strict only says how the check ends; the run's log is what -q quiets,
  // and a quiet check would pass for one that found nothing to say.
  if (line.strict && !check) {
    return Refused("option '--strict' is only for --check");
  }
  if (!quiet.empty() && check) {
    return Refused("option '" + quiet + "' is for a run, not for --check");
  }
  line.mode = check ? CommandLine::Mode::Check : CommandLine::Mode::Run;
  line.quiet = !quiet.empty();
  if (next < arguments.size()) {
    const std::string& name = arguments[next];
    if (name == "--" && next + 1 < arguments.size()) {
      line.jobFile = arguments[++next];
    } else if (name == "--") {
      // Nothing after it: the default job file, as with no argument.
    } else if (LooksLikeAnOption(name)) {
      return Refused("unknown option '" + name + "'");
    } else {
      line.jobFile = name;
    }
    ++next;
  }
  // Anything after the job file would be left undone without a word
  // ("qn_conv *.cfg" converting only the first): the run would not be what
  // was asked for.
  for (std::size_t further = next; further < arguments.size(); ++further) {
    if (LooksLikeAnOption(arguments[further])) {
      return Refused("option '" + arguments[further] + "' after the job file: options come first");
    }
  }
  if (next < arguments.size()) {
    return Refused("one job file at a time: " + Quoted(arguments[next]) + " is left over");
  }
  return line;
}

std::string UsageText() {
  return Usage;
}

std::string RefusalText(const CommandLine& line) {
  return "qn_conv: " + line.error + "\nTry 'qn_conv --help'.\n";
}

std::string VersionText() {
  return "qn_conv " QN_VERSION "\n";
}

} // namespace qn
