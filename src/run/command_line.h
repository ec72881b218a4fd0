#pragma once

#include <optional>
#include <span>
#include <string>

namespace qn {

// What the first argument asks for. Only the first argument is looked at,
// so that any other name can still be a job file; "--" makes the next
// argument the job file whatever it is ("qn_conv -- -h").
struct CommandLine {
  enum class Mode { Run, Check, Help, Version } mode = Mode::Run;
  // The job file named; nothing for the default one.
  std::optional<std::string> jobFile;
};

CommandLine ParseCommandLine(std::span<const std::string> arguments);

std::string UsageText();
std::string VersionText();

} // namespace qn
