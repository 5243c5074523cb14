import { beforeEach, expect, test, vi } from 'vitest';

vi.mock('$env/dynamic/public', () => ({ env: { PUBLIC_SERVER_ENDPOINT: 'http://svc.test/v1' } }));

import type { RequestResult } from '$core/api/makeRequest';
import { userStore } from '$core/session/userStore';
import { creatorApi } from '../api/creatorApi';
import {
  acceptFiles,
  addFiles,
  MAX_FILE_BYTES,
  removeTrack,
  UPLOAD_FAILED,
  uploadTrackFile,
} from './fileQueue';
import { currentBatch, releaseDraft } from './releaseDraft';

const audio = (name: string, size = 10, type = 'audio/mpeg') => {
  const file = new File(['x'], name, { type });
  Object.defineProperty(file, 'size', { value: size });
  return file;
};

beforeEach(() => {
  userStore.set({ user: { user_id: 7 }, jwt: 'tok' });
  releaseDraft.clear();
});

test.each([
  // in list, dropped, taken
  [0, 20, 15],
  [14, 3, 1],
  [15, 2, 0],
])('with %i in the list a drop of %i takes %i', (inList, dropped, taken) => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  const files = Array.from({ length: dropped }, (_, i) => audio(`${i}.mp3`));
  const accepted = acceptFiles(files, inList);
  expect(accepted).toHaveLength(taken);
  expect(accepted[0]?.name ?? '0.mp3').toBe('0.mp3');
});

test('files that are not audio or too large are left out', () => {
  const files = [
    audio('a.txt', 10, 'text/plain'),
    audio('big.mp3', MAX_FILE_BYTES + 1),
    audio('ok.mp3'),
  ];
  expect(acceptFiles(files, 0).map((f) => f.name)).toEqual(['ok.mp3']);
});

test('answers land on their own track after a deletion shifted the positions; retry succeeds', async () => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  const pending: ((r: RequestResult<{ file_id: string }>) => void)[] = [];
  const progress: ((sent: number, total: number) => void)[] = [];
  vi.spyOn(creatorApi, 'uploadTrackFile').mockImplementation((_t, _f, onProgress) => {
    progress.push(onProgress!);
    return new Promise((resolve) => pending.push(resolve));
  });
  const done = addFiles([audio('one.mp3'), audio('two.mp3'), audio('three.mp3')]);
  const [one, two, three] = currentBatch().songs.map((s) => s.id);
  progress[0]!(50, 200);
  expect(currentBatch().files[0]!.progress).toBe(25);
  // The first file's track is deleted while its upload runs: its answer must go nowhere.
  removeTrack(one!);
  pending[0]!({ data: { file_id: 'F1' } });
  await vi.waitFor(() => expect(pending).toHaveLength(2));
  pending[1]!({ error: { status: 500, body: {} } });
  await vi.waitFor(() => expect(pending).toHaveLength(3));
  pending[2]!({ data: { file_id: 'F3' } });
  await done;
  const files = currentBatch().files;
  expect(files.map((f) => [f.id, f.upload_state, f.fileid])).toEqual([
    [two, 'FAILED', undefined],
    [three, 'UPLOADED', 'F3'],
  ]);
  expect(currentBatch().songs.map((s) => s.fileid)).toEqual([null, 'F3']);
  const retry = uploadTrackFile(two!);
  expect(currentBatch().files[0]!.upload_state).toBe('UPLOADING');
  pending[3]!({ data: { file_id: 'F2' } });
  await retry;
  expect(currentBatch().songs.map((s) => s.fileid)).toEqual(['F2', 'F3']);
});

const refusal = (status: number, body: unknown) => ({ error: { status, body } });
const item = (msg: string) => ({ detail: [{ loc: ['body', 'file'], msg, type: 'value_error' }] });

test.each([
  ['an empty file', refusal(422, item('The file is empty')), 'The file is empty', true],
  [
    'a blip',
    refusal(422, item('The audio is shorter than a second')),
    'The audio is shorter than a second',
    true,
  ],
  [
    'a file over the limit',
    refusal(413, { detail: 'The file is larger than 200 MiB' }),
    'The file is larger than 200 MiB',
    true,
  ],
  ["a proxy's 413 page", refusal(413, null), 'The file is too large.', true],
  [
    'a picture sent as audio',
    refusal(415, { detail: 'The file is not audio' }),
    'The file is not audio',
    true,
  ],
  ['a server fault', refusal(500, {}), UPLOAD_FAILED, false],
  ['a slow-down', refusal(429, { detail: 'Too many requests' }), UPLOAD_FAILED, false],
])(
  '%s: the file says why, and only a failure that may pass is retried',
  async (_name, answer, failure, refused) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(creatorApi, 'uploadTrackFile').mockResolvedValue(
      answer as RequestResult<{ file_id: string }>,
    );
    await addFiles([audio('one.mp3')]);
    expect(currentBatch().files[0]).toMatchObject({ upload_state: 'FAILED', failure, refused });
  },
);

test('a file whose every byte is sent is processing until the service answers', async () => {
  let answer!: (r: RequestResult<{ file_id: string }>) => void;
  let progress!: (sent: number, total: number) => void;
  vi.spyOn(creatorApi, 'uploadTrackFile').mockImplementation((_t, _f, onProgress) => {
    progress = onProgress!;
    return new Promise((resolve) => (answer = resolve));
  });
  const done = addFiles([audio('long.flac', 10, 'audio/flac')]);
  const state = () => currentBatch().files[0]!.upload_state;
  progress(100, 200);
  expect(state()).toBe('UPLOADING');
  progress(200, 200);
  expect(state()).toBe('PROCESSING');
  answer({ data: { file_id: 'F1' } });
  await done;
  expect(state()).toBe('UPLOADED');
});
