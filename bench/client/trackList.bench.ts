import { bench, describe, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

vi.mock('$env/dynamic/public', () => ({ env: { PUBLIC_SERVER_ENDPOINT: 'http://svc.test/v1' } }));

import type { PreparedTrack } from '../../client/listening/api/types';
import { trackList } from '../../client/listening/stores/enjoyerStore';
import TrackList from '../../client/listening/tracks/TrackList.svelte';

// A 2,000-row track list, mounted and then filtered by tag, with every row in the document
// ("all rows") against only the rows on screen ("windowed"). jsdom has no layout or paint, so this
// measures the script and DOM work each way; the browser's own layout cost scales the same way.
const tracks = Array.from(
  { length: 2000 },
  (_, i) =>
    ({
      id: `t${i}`,
      title: `Song ${i}`,
      artists: [{ id: 'a', name: 'Artist', pic_url: null }],
      elo: 1000 + (i % 500),
      tags: [i % 3 ? 'rock' : 'jazz', 'live'],
      duration: '3:07',
      album_id: 'al',
      album_title: 'Album',
      album_pic_url: null,
      is_displayed: true,
      is_playing: false,
      url: null,
      magnet: null,
      torrentFile: null,
    }) as PreparedTrack,
);

function run(windowFrom: number) {
  trackList.set(tracks);
  const target = document.createElement('div');
  document.body.appendChild(target);
  const view = mount(TrackList, { target, props: { windowFrom } });
  flushSync();
  trackList.set(tracks.map((t) => ({ ...t, is_displayed: t.tags[0] === 'jazz' })));
  flushSync();
  trackList.set(tracks);
  flushSync();
  void unmount(view);
  target.remove();
}

describe('2,000-row track list: mount, filter, unfilter', () => {
  bench('all rows', () => run(Infinity), { iterations: 3, warmupIterations: 0 });
  bench('windowed', () => run(80), { iterations: 3, warmupIterations: 0 });
});
