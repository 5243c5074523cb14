import type { Writable } from 'svelte/store';

/** Counts listened seconds while the audio element plays. */
export function createListeningTimer(listeningTime: Writable<number>, periodMs: number) {
  let timer: ReturnType<typeof setInterval> | undefined;
  return {
    start(): void {
      if (timer !== undefined) return;
      timer = setInterval(() => listeningTime.update((t) => t + periodMs / 1000), periodMs);
    },
    stop(): void {
      clearInterval(timer);
      timer = undefined;
    },
    get running(): boolean {
      return timer !== undefined;
    },
  };
}

export type ListeningTimer = ReturnType<typeof createListeningTimer>;
