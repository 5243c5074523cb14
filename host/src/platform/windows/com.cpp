/*
 * Converts text between UTF-8 and Windows' UTF-16 in two passes: the first call measures, the
 * second fills a string of that size.
 */
#include "com.h"

#include <objbase.h>

namespace brennavox::platform {

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  // The explicit length keeps a terminator out of the count: "é", two bytes, gives n = 1.
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string take_string(LPWSTR text) {
  if (!text) return {};
  std::string out = narrow(text);
  // Freed only now, because narrow reads the buffer up to its terminator.
  CoTaskMemFree(text);
  return out;
}

}  // namespace brennavox::platform
