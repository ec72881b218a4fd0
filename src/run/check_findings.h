#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace qn {

// What one part of the check found: its lines of the report, in order, and
// what the report gathers at its end, each said once: the warnings, of what
// would lose data or do what the sysop likely did not mean, then the notes,
// which only inform. A strict check fails on a warning, never on a note.
struct CheckFindings {
  std::string lines;
  std::vector<std::string> warnings;
  std::vector<std::string> notes;

  void Say(const std::string& line) { lines += line + "\n"; }

  void Warn(std::string warning) { AddOnce(warnings, std::move(warning)); }
  void Note(std::string note) { AddOnce(notes, std::move(note)); }

  void Add(CheckFindings other) {
    lines += other.lines;
    for (std::string& warning : other.warnings) {
      Warn(std::move(warning));
    }
    for (std::string& note : other.notes) {
      Note(std::move(note));
    }
  }

private:
  static void AddOnce(std::vector<std::string>& said, std::string text) {
    if (std::find(said.begin(), said.end(), text) == said.end()) {
      said.push_back(std::move(text));
    }
  }
};

} // namespace qn
