/*
 * Reads a job count's text as a number: ParseCountToken strips a sign, then a "$", and passes the
 * bare digits to the decimal or the hexadecimal reader. One stray character, a blank included, or
 * too large a value refuses the whole token.
 */
#include "run/count_token.h"

namespace qn {

namespace {

constexpr std::int64_t LargestDecimalMagnitude = 2147483647;
constexpr std::uint64_t LargestHexValue = 0xFFFFFFFFu;

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

std::optional<std::int64_t> ParseDecimal(std::string_view digits) {
  std::int64_t magnitude = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    magnitude = magnitude * 10 + (c - '0');
    // Tested after each digit, so magnitude never passes 21474836479 and cannot overflow; the sign
    // is applied later, so "-2147483648" is refused too.
    if (magnitude > LargestDecimalMagnitude) {
      return std::nullopt;
    }
  }
  return magnitude;
}

// Eight digits with the top bit set are a negative number, as in a 32-bit
// register.
std::optional<std::int64_t> ParseHex(std::string_view digits) {
  std::uint64_t value = 0;
  for (const char c : digits) {
    const int digit = HexDigitValue(c);
    if (digit < 0) {
      return std::nullopt;
    }
    value = value * 16 + static_cast<std::uint64_t>(digit);
    if (value > LargestHexValue) {
      return std::nullopt;
    }
  }
  // "$FFFFFFFF" becomes -1, while "$FFFF" stays 65535.
  return static_cast<std::int64_t>(static_cast<std::int32_t>(static_cast<std::uint32_t>(value)));
}

} // namespace

std::optional<std::int64_t> ParseCountToken(std::string_view token) {
  bool negative = false;
  if (!token.empty() && (token.front() == '+' || token.front() == '-')) {
    negative = token.front() == '-';
    token.remove_prefix(1);
  }
  const bool hex = !token.empty() && token.front() == '$';
  if (hex) {
    token.remove_prefix(1);
  }
  // Without this, "+" or "$" alone would pass as 0, which both readers return for no digits.
  if (token.empty()) {
    return std::nullopt;
  }
  const std::optional<std::int64_t> value = hex ? ParseHex(token) : ParseDecimal(token);
  if (!value) {
    return std::nullopt;
  }
  // The sign applies to a hexadecimal value as well: "-$FFFFFFFF" gives 1.
  return negative ? -*value : *value;
}

} // namespace qn
