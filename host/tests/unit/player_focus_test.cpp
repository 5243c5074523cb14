#include <gtest/gtest.h>

#include "lib/player_focus.h"

using brennavox::PlayerFocus;

namespace {
int kA, kB, kC;  // three windows, by address
const void* const A = &kA;
const void* const B = &kB;
const void* const C = &kC;
}  // namespace

TEST(PlayerFocus, OnlyAWindowsOwnPlayMakesItTheTarget) {
  PlayerFocus focus;
  // Nothing played yet: the latest report is shown, the keys go to the window used last.
  EXPECT_TRUE(focus.report(A, false));
  EXPECT_TRUE(focus.report(B, false));
  EXPECT_EQ(focus.shown(), B);
  EXPECT_EQ(focus.target(), nullptr);
  // A plays: it takes the controls and the keys.
  EXPECT_TRUE(focus.report(A, true));
  EXPECT_EQ(focus.target(), A);
  // B restores its player paused and reports it: nothing moves.
  EXPECT_FALSE(focus.report(B, false));
  EXPECT_EQ(focus.shown(), A);
  EXPECT_EQ(focus.target(), A);
  // A pauses and stays the target.
  EXPECT_TRUE(focus.report(A, false));
  EXPECT_EQ(focus.target(), A);
  // B's own play takes over.
  EXPECT_TRUE(focus.report(B, true));
  EXPECT_EQ(focus.target(), B);
  EXPECT_FALSE(focus.report(A, false));
}

TEST(PlayerFocus, WhenTheTargetGoesTheLatestReportOfTheOthersIsShown) {
  PlayerFocus focus;
  focus.report(C, false);
  focus.report(A, true);
  focus.report(B, false);
  focus.report(A, false);
  focus.gone(A);
  EXPECT_EQ(focus.target(), nullptr);
  EXPECT_EQ(focus.shown(), B);
  focus.gone(B);
  EXPECT_EQ(focus.shown(), C);
  focus.gone(C);
  EXPECT_EQ(focus.shown(), nullptr);
  // A window that never reported going changes nothing; one that did comes back by reporting.
  focus.report(A, false);
  focus.gone(B);
  EXPECT_EQ(focus.shown(), A);
}
