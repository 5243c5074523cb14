import { get } from 'svelte/store';
import { userStore } from '$core/session/userStore';
import { creatorApi } from '../api/creatorApi';
import { currentBatch, newTrack, releaseDraft } from './releaseDraft';

export const MAX_FILES = 15;
export const MAX_FILE_BYTES = 200 * 1024 * 1024;

/** The files a drop adds: audio within the size limit, as many as still fit, in their order. */
export function acceptFiles(files: File[], inList: number, maxFiles = MAX_FILES): File[] {
  const room = maxFiles - inList;
  if (room <= 0) {
    console.log('Max files reached. Cannot add more.');
    return [];
  }
  return files
    .filter((file) => file.type.startsWith('audio/') && file.size <= MAX_FILE_BYTES)
    .slice(0, room);
}

const running = new Map<string, AbortController>();

/**
 * Sends one track's file. The answer lands on that track by its id: a track deleted meanwhile is
 * left alone (its upload is aborted), and positions shifted by a deletion do not matter.
 */
export async function uploadTrackFile(trackId: string): Promise<void> {
  const entry = currentBatch().files.find((f) => f.id === trackId);
  if (!entry) return;
  running.get(trackId)?.abort();
  const controller = new AbortController();
  running.set(trackId, controller);
  releaseDraft.updateFile(trackId, { upload_state: 'UPLOADING', progress: 0 });
  let fileid: string | null = null;
  try {
    const result = await creatorApi.uploadTrackFile(
      get(userStore).jwt ?? '',
      entry.file,
      (sent, total) => {
        if (total > 0 && !controller.signal.aborted) {
          releaseDraft.updateFile(trackId, {
            progress: Math.min(100, Math.floor((sent * 100) / total)),
          });
        }
      },
      controller.signal,
    );
    if (result.error) console.error('Error uploading file:', result.error);
    else if (typeof result.data?.file_id === 'string' || typeof result.data?.file_id === 'number') {
      fileid = String(result.data.file_id);
    } else console.error('Error uploading file:', result.data);
  } catch (failure) {
    console.error('Error uploading file:', failure);
  }
  if (running.get(trackId) !== controller) return;
  running.delete(trackId);
  if (controller.signal.aborted) return;
  if (fileid) {
    releaseDraft.updateFile(trackId, { upload_state: 'UPLOADED', fileid, progress: 100 });
    releaseDraft.updateTrack(trackId, (track) => ({ ...track, fileid }));
  } else {
    releaseDraft.updateFile(trackId, { upload_state: 'FAILED' });
  }
}

/**
 * Adds each file as a track with the release's defaults (all of them at once, so the list shows
 * them), then uploads them one after the other in their order.
 */
export async function addFiles(files: File[]): Promise<void> {
  const ids = files.map((file) => {
    const track = newTrack(currentBatch());
    releaseDraft.add_Song_and_File(0, track, {
      id: track.id,
      file,
      upload_state: 'UPLOADING',
      progress: 0,
    });
    return track.id;
  });
  for (const id of ids) await uploadTrackFile(id);
}

/** Drops a track and its file, stopping an upload still on its way. */
export function removeTrack(trackId: string): void {
  running.get(trackId)?.abort();
  running.delete(trackId);
  releaseDraft.removeTrack(trackId);
}
