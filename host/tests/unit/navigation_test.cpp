#include <gtest/gtest.h>

#include "lib/navigation.h"

using brennavox::classify_navigation;
using brennavox::is_app_origin;
using brennavox::Navigation;

TEST(Navigation, OnlyTheExactAppOriginIsTheApp) {
  for (const char* uri : {"app://app/", "app://app", "app://app/enjoyer/albums/42?x=1#y", "APP://app/"})
    EXPECT_TRUE(is_app_origin(uri)) << uri;
  for (const char* uri : {"", "app://app:80/", "app://evil@app/", "app://apps/", "app://app.evil.com/", "app://APP/",
                          "http://app/", "https://app/", "app:app", "app:///app/", "about:blank", "data:text/html,x",
                          "http://127.0.0.1:47800/v1/auth/google", "not a uri"})
    EXPECT_FALSE(is_app_origin(uri)) << uri;
  EXPECT_FALSE(is_app_origin(std::string_view("app://app/\0x", 12)));
}

TEST(Navigation, ClassifiesTopLevelNavigations) {
  const char* sign_in = "http://127.0.0.1:47800/v1/auth/google";
  struct Case {
    const char* target;
    const char* current;
    Navigation expected;
  };
  const Case cases[] = {
      {"app://app/", "", Navigation::Allow},
      {"app://app/profile", "app://app/", Navigation::Allow},
      {"http://127.0.0.1:47800/v1/auth/google", "app://app/login", Navigation::Allow},
      {"http://127.0.0.1:47800/v1/auth/google?next=x", "app://app/login", Navigation::Allow},
      {"http://127.0.0.1:47800/v1/auth/google/callback", "app://app/login", Navigation::Allow},
      // Inside the round trip the consent pages may move on.
      {"https://accounts.example.com/consent", "http://127.0.0.1:47800/v1/auth/google", Navigation::Allow},
      {"app://app/login?done=1", "https://accounts.example.com/consent", Navigation::Allow},
      // Anything else from the app goes to the system browser.
      {"http://127.0.0.1:47800/v1/auth/googlex", "app://app/", Navigation::OpenExternally},
      {"http://127.0.0.1:47800/v1/users", "app://app/", Navigation::OpenExternally},
      {"http://127.0.0.1:47801/v1/auth/google", "app://app/", Navigation::OpenExternally},
      {"https://127.0.0.1:47800/v1/auth/google", "app://app/", Navigation::OpenExternally},
      {"http://evil@127.0.0.1:47800/v1/auth/google", "app://app/", Navigation::OpenExternally},
      {"https://example.com/", "app://app/", Navigation::OpenExternally},
      {"mailto:support@example.com", "app://app/", Navigation::OpenExternally},
      {"file:///etc/passwd", "app://app/", Navigation::Refuse},
      {"javascript:alert(1)", "app://app/", Navigation::Refuse},
      {"data:text/html,hi", "app://app/", Navigation::Refuse},
      {"file:///etc/passwd", "https://accounts.example.com/consent", Navigation::Refuse},
  };
  for (const auto& c : cases)
    EXPECT_EQ(classify_navigation(c.target, c.current, sign_in), c.expected) << c.target << " from " << c.current;
}

TEST(Navigation, WithoutASignInPageNothingLeavesTheApp) {
  EXPECT_EQ(classify_navigation("http://127.0.0.1:47800/v1/auth/google", "app://app/", ""), Navigation::OpenExternally);
}
