import { profileApi } from './profileApi';
import { setStreamerMode } from './streamerMode';

/** Takes the stored preference; an error or a failure to reach the service leaves the value. */
export async function loadStreamerMode(): Promise<void> {
  try {
    const result = await profileApi.preferences();
    if (typeof result.data?.streamer_mode === 'boolean') setStreamerMode(result.data.streamer_mode);
  } catch (failure) {
    console.error('Failed to load preferences:', failure);
  }
}

/** Flips the value at once; the service is told, and its answer does not change what is shown. */
export function toggleStreamerMode(current: boolean): void {
  const next = !current;
  setStreamerMode(next);
  profileApi.setStreamerMode(next).catch((failure: unknown) => {
    console.error('Failed to save preferences:', failure);
  });
}
