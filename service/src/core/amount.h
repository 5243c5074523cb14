#pragma once
// BVX amounts in units of 10^-18 BVX. One BVX is 10^18 units, so int64 would overflow at about 9.2 BVX:
// amounts are carried as __int128 in memory and as decimal integer text in storage and JSON.
#include <optional>
#include <string>
#include <string_view>

namespace bvx {

using Units = __int128;

constexpr Units kUnitsPerBvx = static_cast<Units>(1000000000000000000LL);

// Integer text ("-12", "0", "1000000000000000000") -> units; nullopt on anything else or overflow.
std::optional<Units> parse_units(std::string_view text);
std::string format_units(Units value);

// Decimal BVX text ("10", "0.001", "2.5") -> units; at most 18 decimals; nullopt when malformed.
std::optional<Units> parse_bvx(std::string_view text);

// Units -> decimal BVX text without trailing zeros ("0.0015", "10").
std::string format_bvx(Units value);

}  // namespace bvx
