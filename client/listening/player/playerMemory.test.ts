import { describe, expect, test } from 'vitest';
import type { PreparedTrack } from '../api/types';
import {
  loadPlayer,
  parsePlayer,
  playerStateKey,
  savePlayer,
  serializePlayer,
  type RememberedPlayer,
} from './playerMemory';
import { memoryStorage } from '$core/testing/memoryStorage';

function track(id: string, extra: Partial<PreparedTrack> = {}): PreparedTrack {
  return {
    id,
    title: `Track ${id}`,
    artists: [{ id: 'a1', name: 'Nova', pic_url: null }],
    elo: 1200,
    tags: ['synth'],
    duration: '3:07',
    album_id: 'al1',
    album_title: 'Night Drive',
    album_pic_url: 'http://cdn.test/al1.jpg',
    isLiked: true,
    is_playing: false,
    is_displayed: true,
    url: null,
    magnet: null,
    torrentFile: null,
    ...extra,
  };
}

const base: RememberedPlayer = {
  volume: 35,
  muted: true,
  shuffle: true,
  repeat: 'all',
  queue: { type: 'album', tracks: [track('t1'), track('t2')], currentTrackIndex: 0, id: 'al1' },
  currentTrackId: 't2',
  position: 83.5,
};

describe('round trip', () => {
  test.each<[string, RememberedPlayer]>([
    ['a full state', base],
    [
      'defaults without a queue',
      {
        ...base,
        volume: 50,
        muted: false,
        shuffle: false,
        repeat: 'off',
        queue: null,
        currentTrackId: '',
        position: 0,
      },
    ],
    [
      'repeat one, a liked queue without id',
      { ...base, repeat: 'one', queue: { ...base.queue!, type: 'liked', id: null } },
    ],
    [
      'a search queue (no id)',
      { ...base, queue: { type: 'search', tracks: [track('t2')], currentTrackIndex: 0 } },
    ],
  ])('%s comes back as it was saved', (_name, state) => {
    const storage = memoryStorage();
    savePlayer(storage, 7, state);
    expect(loadPlayer(storage, 7)).toEqual(state);
  });

  test('another user finds nothing, and each user keeps their own', () => {
    const storage = memoryStorage();
    savePlayer(storage, 7, base);
    expect(loadPlayer(storage, 8)).toBeNull();
    savePlayer(storage, 8, { ...base, volume: 90 });
    expect(loadPlayer(storage, 7)?.volume).toBe(35);
    expect(storage.getItem('bvx_player_state:7')).not.toBeNull();
    expect(playerStateKey('u-1')).toBe('bvx_player_state:u-1');
  });
});

describe('what is never written', () => {
  test('signed addresses, magnets and torrent data stay in memory', () => {
    const secret = 'http://svc.test/a/t1.mp3?X-Signature=abc&Expires=123';
    const playing = track('t1', {
      url: secret,
      magnet: `magnet:?xt=urn:btih:00&ws=${encodeURIComponent(secret)}`,
      torrentFile: { blob: 'x' },
      audioUrl: secret,
      audio_url: secret,
      audioUrlExpiresAt: '2026-12-15T12:00:00Z',
      audio_url_expires_at: '2026-12-15T12:00:00Z',
      torrent_url: 'http://cdn.test/torrents/t1.torrent',
      signed_url: secret,
    } as Partial<PreparedTrack>);
    const text = serializePlayer({
      ...base,
      queue: { ...base.queue!, tracks: [playing] },
      currentTrackId: 't1',
    });
    expect(text).not.toContain('X-Signature');
    expect(text).not.toMatch(/audio_?[uU]rl|magnet"\s*:\s*"|signed|torrentFile|Expires/);
    const back = parsePlayer(text)!;
    expect(back.queue!.tracks[0]).toMatchObject({
      id: 't1',
      title: 'Track t1',
      url: null,
      magnet: null,
      torrentFile: null,
      torrent_url: 'http://cdn.test/torrents/t1.torrent',
    });
    expect(back.queue!.tracks[0]).not.toHaveProperty('audioUrl');
  });
});

describe('reading back', () => {
  test.each<[string, string | null]>([
    ['nothing stored', null],
    ['not JSON', '{"v":1,"volume":'],
    ['JSON but not an object', '42'],
    ['another version', JSON.stringify({ ...JSON.parse(serializePlayer(base)), v: 2 })],
  ])('%s gives nothing', (_name, text) => {
    expect(parsePlayer(text)).toBeNull();
  });

  test('fields out of range fall back to the defaults; a current track missing from the queue drops both', () => {
    const text = JSON.stringify({
      v: 1,
      volume: 250,
      muted: 'yes',
      shuffle: 1,
      repeat: 'sometimes',
      queue: {
        type: 'album',
        tracks: [{ id: 't1', title: 'x' }, { title: 'no id' }],
        currentTrackIndex: 0,
      },
      currentTrackId: 'gone',
      position: 40,
    });
    expect(parsePlayer(text)).toEqual({
      volume: 100,
      muted: false,
      shuffle: false,
      repeat: 'off',
      queue: null,
      currentTrackId: '',
      position: 0,
    });
    const badQueue = JSON.stringify({
      ...JSON.parse(serializePlayer(base)),
      queue: { type: 'radio', tracks: [] },
    });
    expect(parsePlayer(badQueue)).toMatchObject({ queue: null, currentTrackId: '', volume: 35 });
  });

  test('a storage that refuses loses the memory, not the call', () => {
    const refusing = {
      ...memoryStorage(),
      setItem: () => {
        throw new Error('QuotaExceededError');
      },
      getItem: () => {
        throw new Error('SecurityError');
      },
    } as Storage;
    expect(() => savePlayer(refusing, 7, base)).not.toThrow();
    expect(loadPlayer(refusing, 7)).toBeNull();
  });
});
