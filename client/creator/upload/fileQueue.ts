import { get } from 'svelte/store';
import type { RequestResult } from '$core/api/makeRequest';
import { errorMessage } from '$core/api/errorMessage';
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

export const UPLOAD_FAILED = 'track could not upload';

export interface UploadFailure {
  failure: string;
  refused: boolean;
}

// What the service's refusals mean when their body names no reason (a proxy's page, a cut answer).
const REFUSAL_TEXTS: Record<number, string> = {
  413: 'The file is too large.',
  415: 'The file is not audio the service can read.',
};

/**
 * What a failed upload tells the user. A refusal of the file itself (a 4xx other than a timeout or
 * a request to slow down) says the service's reason and is not offered again; anything else may
 * pass on a second try.
 */
export function uploadFailure(result: RequestResult<unknown> | null): UploadFailure {
  const status = result?.error?.status ?? 0;
  const refused = status >= 400 && status < 500 && status !== 408 && status !== 429;
  if (!refused) return { failure: UPLOAD_FAILED, refused: false };
  const reason = errorMessage(result?.error?.body) || REFUSAL_TEXTS[status] || UPLOAD_FAILED;
  return { failure: reason, refused: true };
}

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
  releaseDraft.updateFile(trackId, {
    upload_state: 'UPLOADING',
    progress: 0,
    failure: undefined,
    refused: undefined,
  });
  let fileid: string | null = null;
  let answer: RequestResult<unknown> | null = null;
  try {
    const result = await creatorApi.uploadTrackFile(
      get(userStore).jwt ?? '',
      entry.file,
      (sent, total) => {
        if (total > 0 && !controller.signal.aborted) {
          // The last byte sent is not the end: the service converts the file before it answers.
          releaseDraft.updateFile(trackId, {
            progress: Math.min(100, Math.floor((sent * 100) / total)),
            upload_state: sent >= total ? 'PROCESSING' : 'UPLOADING',
          });
        }
      },
      controller.signal,
    );
    answer = result;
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
    releaseDraft.updateFile(trackId, { upload_state: 'FAILED', ...uploadFailure(answer) });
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
