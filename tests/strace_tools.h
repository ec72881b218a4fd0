#pragma once

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace qn::testing {

// strace makes faults happen for real at chosen system calls: a delay that
// opens a window for a race, a failure, or a signal.
inline bool HaveStrace() {
  return std::system("strace -o /dev/null true >/dev/null 2>&1") == 0;
}

// LeakSanitizer cannot work under ptrace; a sanitizer build keeps every
// other check.
inline std::string LeakCheckOffUnderPtrace() {
  const char* options = std::getenv("ASAN_OPTIONS");
  return std::string("ASAN_OPTIONS=") + (options != nullptr ? options : "") + ":detect_leaks=0";
}

// A wrapper that runs the program under strace with the given expressions,
// its own trace going to the file named (or nowhere).
inline std::vector<std::string> UnderStrace(const std::vector<std::string>& expressions,
                                            const std::string& traceFile = "/dev/null") {
  std::vector<std::string> wrapper = {"strace", "-o", traceFile, "-E", LeakCheckOffUnderPtrace()};
  for (const std::string& expression : expressions) {
    wrapper.push_back("-e");
    wrapper.push_back(expression);
  }
  return wrapper;
}

// The system calls of a trace, in order, each with its number among the
// calls of the same name (which is what strace's when= counts).
inline std::vector<std::pair<std::string, int>> NumberedCalls(const std::string& trace) {
  std::vector<std::pair<std::string, int>> calls;
  std::map<std::string, int> seen;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t paren = line.find('(');
    if (line.empty() || line[0] == '+' || line[0] == '-' || paren == std::string::npos) {
      continue;
    }
    const std::string name = line.substr(0, paren);
    calls.emplace_back(name, ++seen[name]);
  }
  return calls;
}

// The number, among the calls of that name, of the first call whose line
// holds the text; 0 when there is none.
inline int CallNumber(const std::string& trace, const std::string& syscall,
                      const std::string& text) {
  std::istringstream lines(trace);
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(syscall + "(", 0) == 0) {
      ++number;
      if (line.find(text) != std::string::npos) {
        return number;
      }
    }
  }
  return 0;
}

// Whether the first call of the system call whose line holds the text has
// been entered and has not returned yet: strace writes a call's name and
// arguments when the call enters, before a delay_enter holds it there, and
// its result only when it returns. False while there is no such call.
inline bool InsideCall(const std::string& trace, const std::string& syscall,
                       const std::string& text) {
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(syscall + "(", 0) == 0 && line.find(text) != std::string::npos) {
      return line.find(") = ") == std::string::npos;
    }
  }
  return false;
}

// Whether the call of that number, among the calls of the system call, has
// been entered and has not returned yet; false while there is no such call.
inline bool InsideCallNumber(const std::string& trace, const std::string& syscall, int number) {
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(syscall + "(", 0) == 0 && --number == 0) {
      return line.find(") = ") == std::string::npos;
    }
  }
  return false;
}

// The number, among the calls of a system call, of the k-th such call on
// the descriptor that the first openat of the name returned, counted from
// that openat on (the number may have named another file before); 0 when
// there is none.
inline int CallNumberOnFileOpened(const std::string& trace, const std::string& syscall,
                                  const std::string& name, int k = 1) {
  std::istringstream lines(trace);
  std::string call;
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(syscall + "(", 0) == 0) {
      ++number;
      if (!call.empty() && line.rfind(call, 0) == 0 && --k == 0) {
        return number;
      }
    }
    if (call.empty() && line.rfind("openat(", 0) == 0 &&
        line.find("\"" + name + "\"") != std::string::npos) {
      call = syscall + "(" + line.substr(line.rfind("= ") + 2) + ", ";
    }
  }
  return 0;
}

// The number, among all write calls of the trace, of the k-th write to the
// file that was opened under the given name; 0 when there is none.
inline int WriteNumberTo(const std::string& trace, const std::string& name, int k) {
  std::istringstream lines(trace);
  std::string fd;
  int writes = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("openat(", 0) == 0 && line.find("\"" + name + "\"") != std::string::npos) {
      fd = line.substr(line.rfind("= ") + 2);
    } else if (line.rfind("write(", 0) == 0) {
      ++writes;
      if (!fd.empty() && line.rfind("write(" + fd + ",", 0) == 0 && --k == 0) {
        return writes;
      }
    }
  }
  return 0;
}

// The numbers, among all write calls of the trace, of the writes to the
// descriptor, in order.
inline std::vector<int> WriteNumbersToDescriptor(const std::string& trace, int fd) {
  std::istringstream lines(trace);
  std::vector<int> numbers;
  int writes = 0;
  const std::string call = "write(" + std::to_string(fd) + ", ";
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("write(", 0) == 0) {
      ++writes;
      if (line.rfind(call, 0) == 0) {
        numbers.push_back(writes);
      }
    }
  }
  return numbers;
}

// The number, among the calls of a system call, of the k-th such call that
// comes after the first line of another call holding the text; 0 when there
// is none.
inline int CallNumberAfter(const std::string& trace, const std::string& syscall, int k,
                           const std::string& afterSyscall, const std::string& afterText) {
  std::istringstream lines(trace);
  int number = 0;
  bool after = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(syscall + "(", 0) == 0) {
      ++number;
      if (after && --k == 0) {
        return number;
      }
    }
    if (!after && line.rfind(afterSyscall + "(", 0) == 0 &&
        line.find(afterText) != std::string::npos) {
      after = true;
    }
  }
  return 0;
}

// How many calls of a system call come before the first line of another
// call holding the text.
inline int CallsBefore(const std::string& trace, const std::string& syscall,
                       const std::string& beforeSyscall, const std::string& beforeText) {
  std::istringstream lines(trace);
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(beforeSyscall + "(", 0) == 0 && line.find(beforeText) != std::string::npos) {
      return number;
    }
    if (line.rfind(syscall + "(", 0) == 0) {
      ++number;
    }
  }
  return number;
}

// The number, among all close calls, of the close of the file that was
// opened under the given name; 0 when there is none.
inline int CloseNumberOf(const std::string& trace, const std::string& name) {
  std::istringstream lines(trace);
  std::string fd;
  int closes = 0;
  for (std::string line; std::getline(lines, line);) {
    if (fd.empty() && line.rfind("openat(", 0) == 0 &&
        line.find("\"" + name + "\"") != std::string::npos) {
      fd = line.substr(line.rfind("= ") + 2);
    } else if (line.rfind("close(", 0) == 0) {
      ++closes;
      if (!fd.empty() && line.rfind("close(" + fd + ")", 0) == 0) {
        return closes;
      }
    }
  }
  return 0;
}

} // namespace qn::testing
