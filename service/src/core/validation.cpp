/*
 * Stateless checks and text helpers: the checking functions judge a whole input by fixed patterns,
 * ranges or character classes and answer true or false, while trim, lower and html_escape return a
 * changed copy.
 */
#include "core/validation.h"

#include <cctype>
#include <regex>

namespace bvx {

bool valid_email(const std::string& email) {
  static const std::regex re(R"(^[^\s@<>()\[\]\\,;:"]+(\.[^\s@<>()\[\]\\,;:".]+)*@([A-Za-z0-9-]+\.)+[A-Za-z]{2,}$)");
  // The length is tested first, so the regex never runs on more than 254 bytes.
  return email.size() <= 254 && std::regex_match(email, re);
}

bool valid_username(const std::string& username) {
  static const std::regex re("^[A-Za-z0-9_-]{3,30}$");
  return std::regex_match(username, re);
}

bool strong_password(const std::string& p) {
  if (p.size() < 12 || p.size() > 128) return false;
  // Bytes outside ASCII, like spaces and punctuation, count as the other kind.
  bool upper = false, lower_c = false, digit = false, other = false;
  for (unsigned char c : p) {
    if (c >= 'A' && c <= 'Z')
      upper = true;
    else if (c >= 'a' && c <= 'z')
      lower_c = true;
    else if (c >= '0' && c <= '9')
      digit = true;
    else
      other = true;
  }
  return upper && lower_c && digit && other;
}

bool valid_birth_date(const std::string& date, const std::string& today, int min_age) {
  static const std::regex re(R"(^(\d{4})-(\d{2})-(\d{2})$)");
  std::smatch m, t;
  if (!std::regex_match(date, m, re) || !std::regex_match(today, t, re)) return false;
  int y = std::stoi(m[1]), mo = std::stoi(m[2]), d = std::stoi(m[3]);
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1900 || mo < 1 || mo > 12 || d < 1) return false;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (d > days[mo - 1] + (mo == 2 && leap ? 1 : 0)) return false;
  int ty = std::stoi(t[1]), tm = std::stoi(t[2]), td = std::stoi(t[3]);
  // A year comes off until the birthday is reached: someone born 2004-02-29 is 17 on 2022-02-28
  // and 18 on 2022-03-01.
  int age = ty - y - ((tm < mo || (tm == mo && td < d)) ? 1 : 0);
  return age >= min_age;
}

std::string trim(const std::string& text) {
  auto start = text.find_first_not_of(" \t\r\n");
  // Empty or all whitespace; substr from npos would throw.
  if (start == std::string::npos) return {};
  auto end = text.find_last_not_of(" \t\r\n");
  return text.substr(start, end - start + 1);
}

std::string lower(std::string text) {
  // tolower is undefined for negative char values, hence the cast to unsigned char.
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string html_escape(const std::string& text) {
  std::string out;
  // Input is read once and output never re-read, so the ampersand that begins an entity is not
  // escaped again.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace bvx
