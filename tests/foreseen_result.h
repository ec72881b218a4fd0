#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace qn::testing {

// What a check's result line says the run ends with:
// Result: the run would ..., saying "MESSAGE" [(written out: "...")] (exit status N): why.
struct ForeseenResult {
  // As the run's log will hold it.
  std::string message;
  int exitStatus = 0;
  // Why, as the run's line on the standard error says it.
  std::string why;
};

inline std::optional<ForeseenResult> ForeseenResultOf(const std::string& checkOutput) {
  const std::size_t saying = checkOutput.find("saying \"");
  if (saying == std::string::npos) {
    return std::nullopt;
  }
  const std::size_t start = saying + 8;
  const std::size_t status = checkOutput.find(" (exit status ", start);
  if (status == std::string::npos || status == start) {
    return std::nullopt;
  }
  // The message itself may hold a quote: the written-out form, when there is
  // one, is the last thing before the status.
  std::size_t end = status - 1;
  if (const std::size_t writtenOut = checkOutput.rfind("\" (written out: \"", status);
      checkOutput[status - 1] == ')' && writtenOut != std::string::npos && writtenOut >= start) {
    end = writtenOut;
  }
  const std::size_t why = checkOutput.find("): ", status);
  const std::size_t lineEnd = checkOutput.find(".\n", status);
  return ForeseenResult{checkOutput.substr(start, end - start),
                        std::atoi(checkOutput.c_str() + status + 14),
                        why == std::string::npos || lineEnd == std::string::npos || why > lineEnd
                            ? std::string()
                            : checkOutput.substr(why + 3, lineEnd - why - 3)};
}

// What a check with --keep-going counts, as the run's last line says it:
// "Result: the run would convert 3 of 5 jobs; jobs 2 and 4 would fail, ..."
// is "3 of 5 jobs converted; jobs 2 and 4 failed". Empty for any other
// result.
inline std::string CountOfKeepingGoing(const std::string& checkOutput) {
  const std::string head = "Result: the run would convert ";
  const std::size_t at = checkOutput.find(head);
  if (at == std::string::npos) {
    return {};
  }
  const std::size_t count = at + head.size();
  const std::size_t lineEnd = checkOutput.find('\n', count);
  const std::size_t jobs = checkOutput.find("; ", count);
  const std::size_t fail = checkOutput.find(" would fail", count);
  if (jobs == std::string::npos || fail == std::string::npos || fail < jobs || fail > lineEnd) {
    return {};
  }
  return checkOutput.substr(count, jobs - count) + " converted; " +
         checkOutput.substr(jobs + 2, fail - jobs - 2) + " failed";
}

} // namespace qn::testing
