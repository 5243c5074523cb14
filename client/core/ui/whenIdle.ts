type IdleScheduler = (work: () => void, options: { timeout: number }) => number;

const IDLE_TIMEOUT_MS = 5000;

/**
 * Runs `work` once the page has nothing better to do, not before `delayMs`, for code and data a
 * screen may want later but does not need to show itself. Returns a cancel.
 */
export function whenIdle(work: () => void, delayMs = 0): () => void {
  const scope = globalThis as {
    requestIdleCallback?: IdleScheduler;
    cancelIdleCallback?: (handle: number) => void;
  };
  let idle: number | undefined;
  let fallback: ReturnType<typeof setTimeout> | undefined;
  const timer = setTimeout(() => {
    if (scope.requestIdleCallback)
      idle = scope.requestIdleCallback(work, { timeout: IDLE_TIMEOUT_MS });
    // Without idle callbacks: once the current burst of work is well over.
    else fallback = setTimeout(work, 1000);
  }, delayMs);
  return () => {
    clearTimeout(timer);
    clearTimeout(fallback);
    if (idle !== undefined) scope.cancelIdleCallback?.(idle);
  };
}
