/** What was heard of a track the player has just left. */
export interface SettledListening {
  trackId: string;
  seconds: number;
}

/** A burst of Next presses leaves a few at most; older ones than this are dropped. */
const KEPT = 16;
let settled: SettledListening[] = [];

/**
 * The player only: a track is left (another one loads, the section closes) with what was heard of
 * it since the last heartbeat still unreported. The next heartbeat sends it first, so a track
 * played for less than a period, or left between two beats, is paid for what was heard.
 */
export function settleListening(trackId: string, seconds: number): void {
  if (!trackId || !(seconds > 0)) return;
  settled.push({ trackId, seconds });
  if (settled.length > KEPT) settled = settled.slice(-KEPT);
}

/** The report only: the tracks left since it last looked, oldest first. */
export function takeSettled(): SettledListening[] {
  const taken = settled;
  settled = [];
  return taken;
}
