import { describe, expect, test, vi } from 'vitest';
import { TorrentCache } from './torrentCache';
import type { Torrent } from './types';

vi.mock('$env/dynamic/public', () => ({ env: {} }));

const torrent = (name: string) => ({ infoHash: name }) as Torrent;

function filled(count: number) {
  const onDelete = vi.fn();
  const cache = new TorrentCache(100, onDelete);
  for (let i = 0; i < count; i++) cache.set(`t${i}`, torrent(`h${i}`));
  return { cache, onDelete };
}

describe('TorrentCache', () => {
  test('the 101st track destroys the least recently used, where a get counts as use', () => {
    const { cache, onDelete } = filled(100);
    expect(cache.get('t0')?.infoHash).toBe('h0');
    cache.set('t100', torrent('h100'));
    expect(onDelete).toHaveBeenCalledTimes(1);
    expect(onDelete).toHaveBeenCalledWith(expect.objectContaining({ infoHash: 'h1' }));
    expect(cache.has('t0')).toBe(true);
    expect(cache.has('t1')).toBe(false);
    expect(cache.size).toBe(100);
  });

  test('set of a known track moves it to the recent end without destroying anything', () => {
    const { cache, onDelete } = filled(100);
    cache.set('t0', torrent('h0-new'));
    expect(onDelete).not.toHaveBeenCalled();
    expect(cache.get('t0')?.infoHash).toBe('h0-new');
    cache.set('t100', torrent('h100'));
    expect(onDelete).toHaveBeenCalledWith(expect.objectContaining({ infoHash: 'h1' }));
  });

  test('delete destroys the torrent and says whether there was one; has does not reorder', () => {
    const { cache, onDelete } = filled(2);
    expect(cache.has('t0')).toBe(true);
    expect(cache.delete('t0')).toBe(true);
    expect(cache.delete('t0')).toBe(false);
    expect(cache.get('missing')).toBeUndefined();
    expect(onDelete).toHaveBeenCalledTimes(1);
    expect([...cache.cache.keys()]).toEqual(['t1']);
  });

  test('the bytes of the files bound the cache too, but never the most recent entries', () => {
    const onDelete = vi.fn();
    const cache = new TorrentCache(100, onDelete, 10, 2);
    const sized = (name: string, length?: number) => ({ infoHash: name, length }) as Torrent;
    cache.set('a', sized('a', 4));
    cache.set('b', sized('b', 4));
    cache.set('unknown', sized('unknown'));
    expect(onDelete).not.toHaveBeenCalled();
    cache.set('c', sized('c', 4));
    expect([...cache.cache.keys()]).toEqual(['b', 'unknown', 'c']);
    // One file larger than the whole budget: the older entries go, the two newest stay.
    cache.set('huge', sized('huge', 20));
    expect([...cache.cache.keys()]).toEqual(['c', 'huge']);
    expect(onDelete.mock.calls.map(([t]) => (t as Torrent).infoHash)).toEqual([
      'a',
      'b',
      'unknown',
    ]);
    expect(cache.bytes).toBe(24);
  });
});
