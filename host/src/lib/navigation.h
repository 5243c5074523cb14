// Which pages may live in the window, and which page may use the bridge.
#pragma once

#include <string>
#include <string_view>

namespace brennavox {

// The origin the window serves the store under. Each backend picks the one its engine treats as a
// secure context for a page that is not on the network.
struct AppOrigin {
  std::string_view scheme;
  std::string_view host;

  // scheme://host followed by `path` ("/" when it is empty).
  std::string url(std::string_view path = "/") const;
};

// A custom scheme registered secure with the engine (WebKitGTK).
inline constexpr AppOrigin kCustomSchemeOrigin{"app", "app"};
// Plain http on a name under "localhost": Chromium-family engines count such an origin as potentially
// trustworthy, so the page is a secure context (crypto.subtle, media keys) while no request of it
// leaves the machine; https would need a certificate the engine trusts.
inline constexpr AppOrigin kLocalHttpOrigin{"http", "app.localhost"};

// True only for URIs whose parsed origin is exactly `origin` (no port, no user info).
bool is_app_origin(std::string_view uri, const AppOrigin& origin);

enum class Navigation { Allow, OpenExternally, Download, Refuse };

// Main: the window's page itself. Sub: a frame inside it. Unknown: the engine cannot tell yet.
enum class Frame { Main, Sub, Unknown };

struct NavigationRequest {
  std::string_view target;
  std::string_view current;  // the window's page (empty at start)
  Frame frame = Frame::Main;
  bool by_user = false;   // real input, not a script or a click it synthesised
  bool download = false;  // a link with a download attribute, or content the view cannot show
};

// Where a navigation may go. The app origin stays (a download from it is saved); the service's
// sign-in start page, and whatever its round trip passes through until it lands back on the app,
// stays in the window; other web pages and mailto: go to the system browser, and only by the
// user's action. about:blank and about:srcdoc, data: and the app's own blob: documents may fill the
// app's sub-frames but never replace the app; a download of a data: or app blob: address is saved.
// Everything else (file:, javascript:, …) is refused. With Frame::Unknown, the main frame's outcome
// is given unless only a sub-frame may load the target, which then passes as Allow.
Navigation classify_navigation(const NavigationRequest& request, std::string_view sign_in_url, const AppOrigin& origin);

}  // namespace brennavox
