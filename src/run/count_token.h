#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qn {

// The value of a job count token: an optional sign, then decimal digits or
// "$" and hexadecimal digits. Nothing when the token is not a number.
std::optional<std::int64_t> ParseCountToken(std::string_view token);

} // namespace qn
