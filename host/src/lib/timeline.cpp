/*
 * Extrapolates a playback position from the last known one and the time since, and judges each
 * report against that estimate. A requested seek is remembered until a report lands near it or the
 * wait runs out, so even a short one counts as a jump. The seek functions only compute a target
 * and leave the timeline unchanged.
 */
#include "lib/timeline.h"

#include <algorithm>
#include <cstdlib>

namespace brennavox {

std::int64_t Timeline::position_at(Clock::time_point now) const {
  std::int64_t position = position_ms;
  if (running && now > at) position += std::chrono::duration_cast<std::chrono::milliseconds>(now - at).count();
  position = std::max<std::int64_t>(position, 0);
  // The cap comes last: 1000 ms plus 2500 ms of running gives 3500, but 3000 if that is the
  // duration.
  if (duration_ms) position = std::min(position, *duration_ms);
  return position;
}

void Timeline::rebase(Clock::time_point now, bool now_running) {
  // Must come first, as position_at() uses the old at and running.
  position_ms = position_at(now);
  at = now;
  running = now_running;
}

bool is_jump(std::int64_t expected_ms, std::int64_t reported_ms) {
  return std::llabs(reported_ms - expected_ms) > kJumpToleranceMs;
}

bool Timeline::report(std::int64_t position, Clock::time_point now) {
  if (asked_ms && now - asked_at > kSeekAnswerTime) asked_ms.reset();
  const bool landed = asked_ms && !is_jump(*asked_ms, position);
  if (landed) asked_ms.reset();
  const bool jump = landed || is_jump(position_at(now), position);
  if (jump) ++jumps;
  position_ms = position;
  at = now;
  return jump;
}

void Timeline::expect_seek(std::int64_t position, Clock::time_point now) {
  asked_ms = position;
  asked_at = now;
}

SeekTarget relative_seek(const Timeline& timeline, Timeline::Clock::time_point now, std::int64_t offset_ms) {
  if (!timeline.can_seek()) return {};
  const std::int64_t target = timeline.position_at(now) + offset_ms;
  // Landing exactly on the end is still a position; only going beyond it means the next track.
  if (target > *timeline.duration_ms) return {SeekTarget::Kind::NextTrack, 0};
  return {SeekTarget::Kind::Position, std::max<std::int64_t>(target, 0)};
}

SeekTarget absolute_seek(const Timeline& timeline, std::int64_t position_ms) {
  if (!timeline.can_seek() || position_ms < 0 || position_ms > *timeline.duration_ms) return {};
  return {SeekTarget::Kind::Position, position_ms};
}

}  // namespace brennavox
