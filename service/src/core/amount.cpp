/*
 * Converts amounts between text and 128-bit integers. parse_bvx splits at the dot and runs both
 * halves through parse_units, so digit checks live in one place; format_bvx likewise builds on
 * format_units. Bad input yields nullopt, never a partial value.
 */
#include "core/amount.h"

namespace bvx {
namespace {
constexpr Units kMax = (static_cast<Units>(1) << 126);  // far beyond any real amount, keeps checks simple
}

std::optional<Units> parse_units(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // At most 38 characters after the sign, leading zeros included: the value before the last digit
  // stays below 10^37, so the multiplication below cannot overflow before kMax is checked.
  if (text.empty() || text.size() > 38) return std::nullopt;
  Units value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > kMax) return std::nullopt;
  }
  return negative ? -value : value;
}

std::string format_units(Units value) {
  if (value == 0) return "0";
  bool negative = value < 0;
  // Negate digit by digit so the most negative value cannot overflow.
  std::string digits;
  while (value != 0) {
    int d = static_cast<int>(value % 10);
    digits.push_back(static_cast<char>('0' + (d < 0 ? -d : d)));
    value /= 10;
  }
  if (negative) digits.push_back('-');
  return std::string(digits.rbegin(), digits.rend());
}

std::optional<Units> parse_bvx(std::string_view text) {
  auto dot = text.find('.');
  std::string_view whole = text.substr(0, dot);
  std::string_view frac = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  if (dot != std::string_view::npos && frac.empty()) return std::nullopt;
  if (frac.size() > 18) return std::nullopt;
  // The sign is kept apart because "-0" parses to plain 0: "-0.5" would otherwise lose its minus.
  bool negative = !whole.empty() && whole[0] == '-';
  if (whole.empty() || whole == "-" || whole == "+") {
    if (frac.empty()) return std::nullopt;
    whole = negative ? "-0" : "0";
  }
  auto w = parse_units(whole);
  if (!w) return std::nullopt;
  std::string padded(frac);
  // Right-padding scales the fraction to units: "5" becomes 500000000000000000.
  padded.resize(18, '0');
  auto f = parse_units(padded);
  // parse_units accepts a leading sign, so "1.-5" has to be refused here.
  if (!f || padded[0] == '-' || padded[0] == '+') return std::nullopt;
  Units magnitude = (*w < 0 ? -*w : *w) * kUnitsPerBvx + *f;
  if (magnitude > kMax) return std::nullopt;
  return negative ? -magnitude : magnitude;
}

std::string format_bvx(Units value) {
  std::string sign = value < 0 ? "-" : "";
  Units magnitude = value < 0 ? -value : value;
  std::string whole = format_units(magnitude / kUnitsPerBvx);
  std::string frac = format_units(magnitude % kUnitsPerBvx);
  // Restores leading zeros lost in the remainder: 1500000000000000 has 16 digits, gains two zeros
  // and trims to "0015".
  frac.insert(0, 18 - frac.size(), '0');
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  return sign + whole + (frac.empty() ? "" : "." + frac);
}

}  // namespace bvx
