#pragma once

#include <optional>
#include <span>
#include <string>

namespace qn {

// The text that "--help", "-h" or "--version" as first argument asks for;
// nothing for any other first argument, which names the job file.
std::optional<std::string> InformationAskedFor(std::span<const std::string> arguments);

} // namespace qn
