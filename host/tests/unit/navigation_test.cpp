/*
 * Pins down which addresses count as the app and what happens to a navigation that a window
 * attempts. is_app_origin is tested directly; classify_navigation is tested through tables of Case
 * rows, which expect_cases turns into requests and compares with one of four verdicts. The verdict
 * depends on the target together with the address now shown, the kind of frame, whether the user
 * acted and whether it is a download, so many rows differ from a neighbour in just one of these.
 */
#include <gtest/gtest.h>

#include "lib/navigation.h"

using brennavox::classify_navigation;
using brennavox::is_app_origin;
using brennavox::Navigation;

TEST(Navigation, OnlyTheExactAppOriginIsTheApp) {
  for (const char* uri : {"app://app/", "app://app", "app://app/enjoyer/albums/42?x=1#y", "APP://app/"})
    EXPECT_TRUE(is_app_origin(uri, brennavox::kCustomSchemeOrigin)) << uri;
  for (const char* uri : {"", "app://app:80/", "app://evil@app/", "app://apps/", "app://app.evil.com/", "app://APP/",
                          "http://app/", "https://app/", "app:app", "app:///app/", "about:blank", "data:text/html,x",
                          "http://127.0.0.1:17800/v1/auth/google", "not a uri"})
    EXPECT_FALSE(is_app_origin(uri, brennavox::kCustomSchemeOrigin)) << uri;
  EXPECT_FALSE(is_app_origin(std::string_view("app://app/\0x", 12), brennavox::kCustomSchemeOrigin));
}

namespace brennavox {
// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the enum's
// namespace. It makes a failed comparison print the verdict's name.
void PrintTo(Navigation n, std::ostream* os) {
  // Indexed by the enumerator's value: the names must stay in the order of Navigation, and a new
  // enumerator needs an entry here, or the index runs past the array.
  static const char* const names[] = {"Allow", "OpenExternally", "Download", "Refuse"};
  *os << names[static_cast<int>(n)];
}
}  // namespace brennavox

namespace {

using brennavox::Frame;
using brennavox::NavigationRequest;

constexpr const char* kSignIn = "http://127.0.0.1:17800/v1/auth/google";

// One table row: the five inputs in the order in which expect_cases hands them to the request,
// then the verdict.
struct Case {
  const char* target;
  const char* current;
  Frame frame;
  bool by_user;
  bool download;
  Navigation expected;
};

// A wrong row is reported with its inputs and the remaining rows still run. The defaults suit the
// custom scheme with a sign-in page; tests of other setups pass their own.
void expect_cases(std::initializer_list<Case> cases, std::string_view sign_in = kSignIn,
                  const brennavox::AppOrigin& origin = brennavox::kCustomSchemeOrigin) {
  for (const auto& c : cases) {
    const NavigationRequest request{c.target, c.current, c.frame, c.by_user, c.download};
    EXPECT_EQ(classify_navigation(request, sign_in, origin), c.expected)
        << c.target << " from " << c.current << (c.frame == Frame::Main ? " (main frame" : " (sub-frame")
        << (c.by_user ? ", by the user" : "") << (c.download ? ", download" : "") << ")";
  }
}

constexpr auto Main = Frame::Main;
constexpr auto Sub = Frame::Sub;
constexpr auto Allow = Navigation::Allow;
constexpr auto External = Navigation::OpenExternally;
constexpr auto Download = Navigation::Download;
constexpr auto Refuse = Navigation::Refuse;

}  // namespace

// A web page gets different verdicts by context: Allow when the window is already on the sign-in
// page, OpenExternally from the app when the user asked, Refuse from the app when a script did.
// The sign-in address still matches with a query or a further path segment, so google?next=x and
// google/callback pass, while googlex, another port, https or a user name in front make it an
// ordinary web page.
TEST(Navigation, ClassifiesTopLevelNavigations) {
  expect_cases({
      {"app://app/", "", Main, false, false, Allow},
      {"app://app/profile", "app://app/", Main, false, false, Allow},
      {"app://app/profile", "app://app/", Main, true, false, Allow},
      {"http://127.0.0.1:17800/v1/auth/google", "app://app/login", Main, true, false, Allow},
      {"http://127.0.0.1:17800/v1/auth/google?next=x", "app://app/login", Main, false, false, Allow},
      {"http://127.0.0.1:17800/v1/auth/google/callback", "app://app/login", Main, false, false, Allow},
      // Inside the round trip the consent pages may move on.
      {"https://accounts.example.com/consent", "http://127.0.0.1:17800/v1/auth/google", Main, false, false, Allow},
      {"app://app/login?done=1", "https://accounts.example.com/consent", Main, false, false, Allow},
      // Any other web page goes to the system browser, and only when the user asked for it: a
      // script (or a click it synthesised) is simply stopped.
      {"http://127.0.0.1:17800/v1/auth/googlex", "app://app/", Main, true, false, External},
      {"http://127.0.0.1:17800/v1/users", "app://app/", Main, true, false, External},
      {"http://127.0.0.1:17801/v1/auth/google", "app://app/", Main, true, false, External},
      {"https://127.0.0.1:17800/v1/auth/google", "app://app/", Main, true, false, External},
      {"http://evil@127.0.0.1:17800/v1/auth/google", "app://app/", Main, true, false, External},
      {"https://example.com/", "app://app/", Main, true, false, External},
      {"https://example.com/", "app://app/", Main, false, false, Refuse},
      {"mailto:support@example.com", "app://app/", Main, true, false, External},
      {"mailto:support@example.com", "app://app/", Main, false, false, Refuse},
      // A download from the web is the browser's business too.
      {"https://example.com/file.zip", "app://app/", Main, true, true, External},
      // Nothing but the app and web pages ever replaces the app.
      {"file:///etc/passwd", "app://app/", Main, true, false, Refuse},
      {"javascript:alert(1)", "app://app/", Main, true, false, Refuse},
      {"file:///etc/passwd", "https://accounts.example.com/consent", Main, false, false, Refuse},
      {"about:blank", "app://app/", Main, false, false, Refuse},
      {"about:srcdoc", "app://app/", Main, false, false, Refuse},
      {"data:text/html,hi", "app://app/", Main, true, false, Refuse},
      {"blob:app://app/0b6c5c8e-94a4-4a0e-9b0e-6a4f6e0f4d11", "app://app/", Main, true, false, Refuse},
  });
}

// The download flag changes the verdict: the app's blob that the main frame refuses as a page is
// saved here, whether or not the user acted. The address shown matters as well, since the same
// blob is refused while a consent page is in the window.
TEST(Navigation, DownloadsAreSavedNotShown) {
  expect_cases({
      // A link with a download attribute (jsPDF's save(), statements) or a file the view cannot show.
      {"blob:app://app/0b6c5c8e-94a4-4a0e-9b0e-6a4f6e0f4d11", "app://app/profile", Main, false, true, Download},
      {"blob:app://app/0b6c5c8e-94a4-4a0e-9b0e-6a4f6e0f4d11", "app://app/profile", Main, true, true, Download},
      {"data:application/pdf;base64,JVBERi0=", "app://app/profile", Main, false, true, Download},
      {"app://app/fonts/font.zip", "app://app/download", Main, true, true, Download},
      // Only the app's own blobs, and only while the app is in the window.
      {"blob:https://example.com/0b6c5c8e-94a4-4a0e-9b0e-6a4f6e0f4d11", "app://app/", Main, true, true, Refuse},
      {"blob:app://app/0b6c5c8e-94a4-4a0e-9b0e-6a4f6e0f4d11", "https://accounts.example.com/consent", Main, true, true,
       Refuse},
      {"data:application/pdf;base64,JVBERi0=", "https://accounts.example.com/consent", Main, true, true, Refuse},
      {"file:///etc/passwd", "app://app/", Main, true, true, Refuse},
      {"about:blank", "app://app/", Main, true, true, Refuse},
  });
}

// A sub-frame may show what the main frame may not: about:blank, about:srcdoc, data: and the app's
// own blobs. For blob: and data: this needs the app as the current page, and a blob's inner origin
// must be the app's, so blob:null fails.
TEST(Navigation, ClassifiesSubFrames) {
  expect_cases({
      {"app://app/frame.html", "app://app/", Sub, false, false, Allow},
      // html2canvas renders through an about:blank frame it writes into; srcdoc frames are the page's own.
      {"about:blank", "app://app/statements", Sub, false, false, Allow},
      {"about:srcdoc", "app://app/", Sub, false, false, Allow},
      {"about:blank#x", "app://app/", Sub, false, false, Allow},
      {"about:config", "app://app/", Sub, false, false, Refuse},
      // Frames the app page made from its own data.
      {"blob:app://app/0b6c5c8e-94a4-4a0e-9b0e-6a4f6e0f4d11", "app://app/", Sub, false, false, Allow},
      {"data:text/html,<p>preview</p>", "app://app/", Sub, false, false, Allow},
      {"blob:https://example.com/0b6c5c8e-94a4-4a0e-9b0e-6a4f6e0f4d11", "app://app/", Sub, false, false, Refuse},
      {"blob:null/0b6c5c8e-94a4-4a0e-9b0e-6a4f6e0f4d11", "app://app/", Sub, false, false, Refuse},
      {"blob:app://app/0b6c5c8e-94a4-4a0e-9b0e-6a4f6e0f4d11", "https://accounts.example.com/consent", Sub, false, false,
       Refuse},
      {"data:text/html,x", "https://accounts.example.com/consent", Sub, false, false, Refuse},
      // Web pages never load inside the app's frames (the policy admits none) and a frame never
      // opens the browser by itself.
      {"https://example.com/", "app://app/", Sub, false, false, Refuse},
      {"https://example.com/", "app://app/", Sub, true, false, External},
      {"file:///etc/passwd", "app://app/", Sub, false, false, Refuse},
      {"javascript:alert(1)", "app://app/", Sub, true, false, Refuse},
      // A frame's download is saved like the page's.
      {"blob:app://app/0b6c5c8e-94a4-4a0e-9b0e-6a4f6e0f4d11", "app://app/", Sub, false, true, Download},
  });
}

// With the frame unknown, the wider sub-frame rules apply: about:blank and data: from the app pass
// here although a main frame refuses them. The sign-in page passes too, as it does for the main
// frame.
TEST(Navigation, BeforeTheFrameIsKnownWhatASubFrameMayLoadPasses) {
  constexpr auto Unknown = Frame::Unknown;
  expect_cases({
      {"app://app/profile", "app://app/", Unknown, false, false, Allow},
      {"about:blank", "app://app/", Unknown, false, false, Allow},
      {"blob:app://app/0b6c5c8e-94a4-4a0e-9b0e-6a4f6e0f4d11", "app://app/", Unknown, false, false, Allow},
      {"data:text/html,x", "app://app/", Unknown, false, false, Allow},
      {"data:text/html,x", "https://accounts.example.com/consent", Unknown, false, false, Refuse},
      {"https://example.com/", "app://app/", Unknown, false, false, Refuse},
      {"https://example.com/", "app://app/", Unknown, true, false, External},
      {"http://127.0.0.1:17800/v1/auth/google", "app://app/login", Unknown, false, false, Allow},
      {"file:///etc/passwd", "app://app/", Unknown, true, false, Refuse},
  });
}

// The address allowed elsewhere as the sign-in page is an ordinary web page when none is
// configured: the browser for a user, a refusal for a script.
TEST(Navigation, WithoutASignInPageNothingLeavesTheApp) {
  expect_cases({{"http://127.0.0.1:17800/v1/auth/google", "app://app/", Main, true, false, External},
                {"http://127.0.0.1:17800/v1/auth/google", "app://app/", Main, false, false, Refuse}},
               "");
}

TEST(Navigation, TheLocalHttpOriginIsTheAppWhereItIsTheOrigin) {
  const auto& http = brennavox::kLocalHttpOrigin;
  for (const char* uri : {"http://app.localhost/", "http://app.localhost", "HTTP://app.localhost/profile?x=1"})
    EXPECT_TRUE(is_app_origin(uri, http)) << uri;
  // Port 80 is refused although it is the default port of http: an explicit port does not match an
  // origin written without one.
  for (const char* uri : {"https://app.localhost/", "http://app.localhost:80/", "http://app.localhost.evil.com/",
                          "http://evil@app.localhost/", "http://localhost/", "app://app/"})
    EXPECT_FALSE(is_app_origin(uri, http)) << uri;
  expect_cases(
      {
          {"http://app.localhost/profile", "http://app.localhost/", Main, false, false, Allow},
          {"blob:http://app.localhost/0b6c5c8e", "http://app.localhost/statements", Main, false, true, Download},
          {"data:text/html,x", "http://app.localhost/", Sub, false, false, Allow},
          // The other origin is a web page like any other here, and so is a look-alike host.
          {"app://app/", "http://app.localhost/", Main, true, false, Refuse},
          {"http://app.localhost.evil.com/", "http://app.localhost/", Main, false, false, Refuse},
          {"http://app.localhost.evil.com/", "http://app.localhost/", Main, true, false, External},
          {"http://127.0.0.1:17800/v1/auth/google", "http://app.localhost/login", Main, false, false, Allow},
      },
      kSignIn, http);
}
