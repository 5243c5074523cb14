// Which pages may live in the window, and which page may use the bridge.
#pragma once

#include <string>
#include <string_view>

namespace brennavox {

inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppHost = "app";
inline constexpr std::string_view kStartUrl = "app://app/";

// True only for URIs whose parsed origin is exactly app://app (no port, no user info).
bool is_app_origin(std::string_view uri);

enum class Navigation { Allow, OpenExternally, Refuse };

// A top-level navigation of the window. `current` is the page being left (empty at start).
// The app origin stays; the service's sign-in start page, and whatever its round trip passes
// through until it lands back on the app, stays too; other web pages go to the system browser.
Navigation classify_navigation(std::string_view target, std::string_view current,
                               std::string_view sign_in_url);

}  // namespace brennavox
