#pragma once
// The service's own input rules for accounts.
#include <string>

namespace bvx {

bool valid_email(const std::string& email);
bool valid_username(const std::string& username);
// 12 to 128 characters with an upper-case and a lower-case letter, a digit and another character.
bool strong_password(const std::string& password);
// "YYYY-MM-DD", a real calendar date, at least `min_age` whole years before `today` ("YYYY-MM-DD").
bool valid_birth_date(const std::string& date, const std::string& today, int min_age);
std::string trim(const std::string& text);
std::string lower(std::string text);
// Text for HTML element content and quoted attribute values.
std::string html_escape(const std::string& text);

}  // namespace bvx
