#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace qn {

// What one part of the check found: its lines of the report, in order, and
// the warnings that the report gathers at its end, each said once.
struct CheckFindings {
  std::string lines;
  std::vector<std::string> warnings;

  void Say(const std::string& line) { lines += line + "\n"; }

  void Warn(std::string warning) {
    if (std::find(warnings.begin(), warnings.end(), warning) == warnings.end()) {
      warnings.push_back(std::move(warning));
    }
  }

  void Add(CheckFindings other) {
    lines += other.lines;
    for (std::string& warning : other.warnings) {
      Warn(std::move(warning));
    }
  }
};

} // namespace qn
