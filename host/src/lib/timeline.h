// Where playback stands within the current track, as the client last reported it. The position is
// not reported continuously: it is worked out on demand from the last report and the time that has
// passed since, while playing.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace brennavox {

struct Timeline {
  using Clock = std::chrono::steady_clock;

  std::optional<std::int64_t> duration_ms;  // unknown until the client reports it
  std::int64_t position_ms = 0;             // at `at`
  Clock::time_point at{};
  bool running = false;
  // Raised whenever a report put the position somewhere the running clock did not expect.
  std::uint64_t jumps = 0;
  // A seek the system's controls asked for, until a report lands there or it is given up on. The
  // clock runs on while the player seeks, so a small seek forward can land within the tolerance of
  // the clock: where it lands tells it apart from the clock's own progress.
  std::optional<std::int64_t> asked_ms;
  Clock::time_point asked_at{};

  // Advances while running; never before 0 nor past the track's end.
  std::int64_t position_at(Clock::time_point now) const;
  bool can_seek() const { return duration_ms && *duration_ms > 0; }
  // Carries the clock on to `now` and starts or stops it there.
  void rebase(Clock::time_point now, bool now_running);
  // A reported position; true when it is a jump (a seek) rather than the clock's own progress.
  bool report(std::int64_t position, Clock::time_point now);
  // The player was asked to go to `position`.
  void expect_seek(std::int64_t position, Clock::time_point now);
};

// A report reaches the host a moment after the player read its position (the page's event loop,
// the bridge's round trip: milliseconds, a few hundred at worst on a busy page), and the clock runs
// on meanwhile. Differences up to this are that delay; anything more is a jump, so a seek of half a
// second still shows.
constexpr std::int64_t kJumpToleranceMs = 250;
// How long a seek that was asked for waits for the report of where it landed.
constexpr std::chrono::milliseconds kSeekAnswerTime{3000};

// Whether a report at `reported_ms` is a jump from `expected_ms`, where the clock has playback.
bool is_jump(std::int64_t expected_ms, std::int64_t reported_ms);

// Where a seek that the system's controls ask for lands.
struct SeekTarget {
  enum class Kind { Ignore, Position, NextTrack };
  Kind kind = Kind::Ignore;
  std::int64_t position_ms = 0;
};

// A move by `offset_ms` from where playback is now: before the start means the start, past the end
// means the next track. Ignored while the track cannot seek.
SeekTarget relative_seek(const Timeline& timeline, Timeline::Clock::time_point now, std::int64_t offset_ms);
// A move to `position_ms`: ignored outside the track or while it cannot seek.
SeekTarget absolute_seek(const Timeline& timeline, std::int64_t position_ms);

}  // namespace brennavox
