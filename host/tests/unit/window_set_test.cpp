/*
 * Tests how a set of app windows shares events, media controls and reloads, using fakes that
 * record what they receive. Emitted events go to each window, while media keys go to one player:
 * the window that last started playing, or the active one if none has. The controls follow the
 * reports separately, so they can show another window than the one the keys reach. The last test
 * covers free functions that decide about new windows and redirects.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "lib/window_set.h"

using brennavox::Navigation;
using brennavox::NewWindow;
using brennavox::PlaybackStatus;
using brennavox::ShellWindow;
using brennavox::WindowSet;

namespace {

struct FakeWindow final : ShellWindow {
  std::vector<std::pair<std::string, std::string>> delivered;
  std::vector<std::string> loaded;
  int presented = 0;
  void deliver(const std::string& event, const std::string& payload) override {
    delivered.emplace_back(event, payload);
  }
  void load(const std::string& uri) override { loaded.push_back(uri); }
  void present() override { ++presented; }
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const auto& d : delivered) out.push_back(d.first);
    return out;
  }
};

struct FakeControls final : brennavox::MediaDisplay {
  struct Shown {
    std::string title;
    PlaybackStatus status;
    const void* source;
  };
  std::vector<Shown> shown;
  void update(brennavox::MediaState::Snapshot s, PlaybackStatus status, const void* source) override {
    shown.push_back({s.title, status, source});
  }
};

struct Fixture {
  ShellWindow* active = nullptr;
  // The first callable runs its task at once, so a test can check results right after a call. The
  // second reads active when it is called, which lets a test set it after construction.
  WindowSet set{[](const std::function<void()>& fn) { fn(); }, [this] { return active; }};
  FakeWindow a, b;
  FakeControls controls;
  Fixture() {
    set.add(&a);
    set.add(&b);
    set.set_controls(&controls);
  }
  void report(FakeWindow& w, const char* title, bool plays) {
    // The media state is filled in before the report, because the title the controls show is taken
    // from it.
    w.media.set_title(title);
    w.media.set_playing(plays);
    set.reported(&w, plays);
  }
};

}  // namespace

TEST(WindowSet, CommandEventsReachEveryWindowAndBadNamesNone) {
  Fixture f;
  f.set.emit("volume-changed", {{"volume", 0.5}});
  f.set.emit("bad name!", nullptr);
  const std::vector<std::pair<std::string, std::string>> expected = {{"volume-changed", R"({"volume":0.5})"}};
  EXPECT_EQ(f.a.delivered, expected);
  EXPECT_EQ(f.b.delivered, expected);
}

TEST(WindowSet, OnlyAWindowsOwnPlayTakesTheMediaKeys) {
  Fixture f;
  f.active = &f.b;
  // Nothing played yet: the window used last gets the keys, the controls show the latest report.
  f.report(f.a, "restored", false);
  // Window a reported without playing, so it is shown but is not the target: the key goes to b,
  // the active window.
  f.set.deliver_to_player("smtc-toggle", nullptr);
  EXPECT_EQ(f.b.events(), std::vector<std::string>{"smtc-toggle"});
  ASSERT_EQ(f.controls.shown.size(), 1u);
  EXPECT_EQ(f.controls.shown.back().source, &f.a);

  // a plays: it is the target, also once it pauses; b's paused restore changes nothing then.
  f.report(f.a, "song", true);
  f.report(f.a, "song", false);
  // The count is kept to show that b's paused report does not even cause an update of the
  // controls.
  const auto shown = f.controls.shown.size();
  f.report(f.b, "other", false);
  EXPECT_EQ(f.controls.shown.size(), shown);
  f.set.deliver_to_player("smtc-next", nullptr);
  f.set.seek_player(1500);
  EXPECT_EQ(f.a.events(), (std::vector<std::string>{"smtc-next", "smtc-seek"}));
  EXPECT_EQ(f.a.delivered.back().second, R"({"positionMs":1500})");
  EXPECT_EQ(f.set.shown_window(), &f.a);
}

TEST(WindowSet, TheShownPlayerGoneLeavesTheNextReportOrStopped) {
  Fixture f;
  f.report(f.b, "b's", false);
  f.report(f.a, "a's", true);
  f.set.remove(&f.a);
  EXPECT_EQ(f.controls.shown.back().title, "b's");
  EXPECT_EQ(f.controls.shown.back().source, &f.b);
  EXPECT_EQ(f.set.windows(), std::vector<ShellWindow*>{&f.b});

  // Playing makes b the target; its removal leaves no window to show, so the controls get Stopped
  // with a null source.
  f.report(f.b, "b's", true);
  f.set.remove(&f.b);
  EXPECT_EQ(f.controls.shown.back().status, PlaybackStatus::Stopped);
  EXPECT_EQ(f.controls.shown.back().source, nullptr);
  EXPECT_EQ(f.set.player_window(), nullptr);
}

TEST(WindowSet, APageThatKeepsDyingIsLoadedAgainThreeTimesAMinute) {
  Fixture f;
  f.report(f.a, "song", true);
  EXPECT_TRUE(f.set.page_died(&f.a, "crashed"));
  // Its player died with it: the controls say so, and the keys go elsewhere.
  EXPECT_EQ(f.controls.shown.back().status, PlaybackStatus::Stopped);
  EXPECT_FALSE(f.a.media.playing());
  // Second and third reload of a. The reason given makes no difference, and the fourth death
  // within the minute is refused.
  EXPECT_TRUE(f.set.page_died(&f.a, "crashed"));
  EXPECT_TRUE(f.set.page_died(&f.a, "exceeded its memory limit"));
  EXPECT_FALSE(f.set.page_died(&f.a, "crashed"));
  // Another window's budget is its own.
  EXPECT_TRUE(f.set.page_died(&f.b, "crashed"));
}

TEST(WindowSet, NewWindowsAndRedirects) {
  const auto& app = brennavox::kCustomSchemeOrigin;
  struct Case {
    const char* target;
    bool by_user;
    Navigation verdict;
    NewWindow expected;
  };
  // An app address opens a window only for the user; for a script it leads to nothing even with
  // the verdict Allow.
  const Case cases[] = {
      {"app://app/legal/terms", true, Navigation::Allow, NewWindow::AppWindow},
      {"app://app/legal/terms", false, Navigation::Allow, NewWindow::Nothing},
      {"https://example.com/", true, Navigation::OpenExternally, NewWindow::SystemBrowser},
      {"mailto:support@example.com", true, Navigation::OpenExternally, NewWindow::SystemBrowser},
      {"file:///etc/passwd", true, Navigation::Refuse, NewWindow::Nothing},
      {"", true, Navigation::Refuse, NewWindow::Nothing},
  };
  for (const auto& c : cases) EXPECT_EQ(new_window_for(c.target, c.by_user, c.verdict, app), c.expected) << c.target;
  EXPECT_EQ(new_window_for("http://app.localhost/legal", true, Navigation::Allow, brennavox::kLocalHttpOrigin),
            NewWindow::AppWindow);

  // True takes the flag and the app's address in both places; the three lines after it fail on the
  // flag, on the second address, and on two equal addresses outside the app.
  EXPECT_TRUE(is_redirect_back_to_app(true, "app://app/login?x", "app://app/login?x", app));
  EXPECT_FALSE(is_redirect_back_to_app(false, "app://app/login?x", "app://app/login?x", app));
  EXPECT_FALSE(is_redirect_back_to_app(true, "app://app/login?x", "http://127.0.0.1:17800/v1/auth/google", app));
  EXPECT_FALSE(is_redirect_back_to_app(true, "https://example.com/", "https://example.com/", app));
}
