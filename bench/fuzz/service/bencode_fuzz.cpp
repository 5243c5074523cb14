// Bencoding as a peer reads it back: any value the service encodes decodes to the same value (checked
// with an independent strict decoder), and the tracker's "binary strings" map back to their bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "delivery/delivery.h"
#include "delivery/tracker.h"

using namespace bvx;

namespace {

// Each input is used twice: its raw bytes are tried as a binary string and re-encoded to UTF-8 for
// comparison, and then the same bytes steer make, which builds a value tree. bencode turns that
// tree into text, decode reads it back through a cursor shared by its recursive calls, and same
// compares the two trees; a difference or leftover bytes abort the run. Containers get at most
// four children and are made only down to depth 4, so anything deeper is an integer or a string
// and the recursion ends.
Bencode make(FuzzedDataProvider& in, int depth) {
  const int kind = depth > 4 ? in.ConsumeIntegralInRange(0, 1) : in.ConsumeIntegralInRange(0, 3);
  switch (kind) {
    case 0: return Bencode(in.ConsumeIntegral<long long>());
    case 1: return Bencode(in.ConsumeRandomLengthString(64));
    case 2: {
      Bencode::List list;
      for (int n = in.ConsumeIntegralInRange(0, 4); n > 0; --n) list.push_back(make(in, depth + 1));
      return Bencode(std::move(list));
    }
    default: {
      Bencode::Dict dict;
      for (int n = in.ConsumeIntegralInRange(0, 4); n > 0; --n)
        dict.emplace(in.ConsumeRandomLengthString(16), make(in, depth + 1));
      return Bencode(std::move(dict));
    }
  }
}

// Strict decoding: canonical integers (no leading zeros, no "-0"), keys in ascending byte order.
std::optional<Bencode> decode(const std::string& s, size_t& at) {
  // On success the cursor has moved past exactly one value; after a failure its position means
  // nothing, because the callers give up at once.
  if (at >= s.size()) return std::nullopt;
  if (s[at] == 'i') {
    const size_t end = s.find('e', at);
    if (end == std::string::npos) return std::nullopt;
    const std::string digits = s.substr(at + 1, end - at - 1);
    // i0e passes, while ie, i-0e, i03e and i-03e are refused. A number too large for long long
    // gets past this test and fails in stoll below, which throws.
    if (digits.empty() || digits == "-0" || (digits.size() > 1 && digits[0] == '0') ||
        (digits.size() > 2 && digits[0] == '-' && digits[1] == '0'))
      return std::nullopt;
    at = end + 1;
    try {
      return Bencode(std::stoll(digits));
    } catch (...) {
      return std::nullopt;
    }
  }
  if (s[at] == 'l' || s[at] == 'd') {
    const bool is_dict = s[at] == 'd';
    ++at;
    Bencode::List list;
    Bencode::Dict dict;
    std::optional<std::string> last_key;
    while (at < s.size() && s[at] != 'e') {
      if (is_dict) {
        auto key = decode(s, at);
        if (!key || !std::holds_alternative<std::string>(key->value)) return std::nullopt;
        const auto& k = std::get<std::string>(key->value);
        // The order is strict, so a repeated key is refused just like one out of order.
        if (last_key && !(*last_key < k)) return std::nullopt;
        last_key = k;
        auto value = decode(s, at);
        if (!value) return std::nullopt;
        dict.emplace(k, std::move(*value));
      } else {
        auto value = decode(s, at);
        if (!value) return std::nullopt;
        list.push_back(std::move(*value));
      }
    }
    if (at >= s.size()) return std::nullopt;
    ++at;
    return is_dict ? Bencode(std::move(dict)) : Bencode(std::move(list));
  }
  const size_t colon = s.find(':', at);
  if (colon == std::string::npos || colon == at) return std::nullopt;
  size_t length = 0;
  for (size_t i = at; i < colon; ++i) {
    // The size test comes before the multiplication, so length never exceeds ten times the input
    // size plus 9 and a long run of digits cannot wrap around.
    if (s[i] < '0' || s[i] > '9' || length > s.size()) return std::nullopt;
    length = length * 10 + static_cast<size_t>(s[i] - '0');
  }
  if (colon + 1 + length > s.size()) return std::nullopt;
  at = colon + 1 + length;
  return Bencode(s.substr(colon + 1, length));
}

bool same(const Bencode& a, const Bencode& b) {
  // Equal indexes mean that both hold the same alternative, so the std::get calls on b below
  // cannot throw.
  if (a.value.index() != b.value.index()) return false;
  if (auto* n = std::get_if<long long>(&a.value)) return *n == std::get<long long>(b.value);
  if (auto* t = std::get_if<std::string>(&a.value)) return *t == std::get<std::string>(b.value);
  if (auto* l = std::get_if<Bencode::List>(&a.value)) {
    const auto& m = std::get<Bencode::List>(b.value);
    if (l->size() != m.size()) return false;
    for (size_t i = 0; i < l->size(); ++i)
      if (!same((*l)[i], m[i])) return false;
    return true;
  }
  const auto& d = std::get<Bencode::Dict>(a.value);
  const auto& e = std::get<Bencode::Dict>(b.value);
  if (d.size() != e.size()) return false;
  for (auto i = d.begin(), j = e.begin(); i != d.end(); ++i, ++j)
    if (i->first != j->first || !same(i->second, j->second)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A client's binary string: bytes back only from code points up to U+00FF, one byte each.
  const std::string raw(reinterpret_cast<const char*>(data), size);
  if (auto bytes = binary_string_bytes(raw)) {
    std::string utf8;
    for (unsigned char c : *bytes) {
      if (c < 0x80) {
        utf8 += static_cast<char>(c);
      } else {
        // Code points U+0080 to U+00FF take two bytes in UTF-8: 0xE9 becomes 0xC3 0xA9.
        utf8 += static_cast<char>(0xC0 | (c >> 6));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    if (utf8 != raw) std::abort();
  }

  FuzzedDataProvider in(data, size);
  const Bencode value = make(in, 0);
  const std::string encoded = bencode(value);
  size_t at = 0;
  const auto back = decode(encoded, at);
  if (!back || at != encoded.size() || !same(value, *back)) std::abort();
  return 0;
}
