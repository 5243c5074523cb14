import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { get } from 'svelte/store';

vi.mock('$env/dynamic/public', () => ({
  env: { PUBLIC_SERVER_ENDPOINT: 'http://svc.test/v1', PUBLIC_APP_ENDPOINT: 'http://app.test/' },
}));
vi.mock('$app/navigation', () => ({ goto: vi.fn() }));

import { listenForShortcuts } from '$core/shell/shortcuts';
import {
  audioElement,
  isPlaying,
  playerHandle,
  playerMuted,
  playerVolume,
} from '../stores/enjoyerStore';
import Player from './Player.svelte';
import { setCurrentTrack, setMuted, setPlaying, setQueue, setVolumeLevel } from './playerState';

const track = {
  id: 't1',
  title: 'Long Night',
  artists: [
    { id: 'a1', name: 'Nova', pic_url: 'http://cdn.test/nova.jpg' },
    { id: 'a2', name: 'Vega', pic_url: 'http://cdn.test/vega.jpg' },
  ],
  elo: 1234,
  tags: ['synth', 'dark'],
  duration: '3:07',
  album_id: 'al1',
  album_title: 'Night Drive',
  album_pic_url: null,
  is_playing: false,
  is_displayed: true,
  url: null,
  magnet: null,
  torrentFile: null,
  audioUrl: 'http://svc.test/a/t1.mp3',
};

beforeEach(() => {
  // jsdom has no media playback.
  vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(() => {});
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => {});
  vi.stubGlobal('fetch', vi.fn());
  setCurrentTrack('');
  setQueue({ type: 'album', tracks: [{ ...track }], currentTrackIndex: 0, id: 'al1' });
  setVolumeLevel(50);
  setMuted(false);
  setPlaying(false);
});
afterEach(() => vi.unstubAllGlobals());

/** The player showing its track, loaded: jsdom plays nothing, so the element is given a length of
 * 200 s and a position (from `at` s) set by hand. */
async function loadedTrack(at = 0) {
  render(Player);
  setCurrentTrack('t1');
  await screen.findByRole('region', { name: 'Player' });
  const element = get(audioElement)!;
  const clock = { time: at };
  Object.defineProperty(element, 'duration', { value: 200, configurable: true });
  Object.defineProperty(element, 'currentTime', {
    get: () => clock.time,
    set: (t: number) => (clock.time = t),
    configurable: true,
  });
  element.dispatchEvent(new Event('canplay'));
  return { element, clock };
}

describe('player view', () => {
  test('hidden without a track; publishes its handle and drops it when destroyed', () => {
    const { unmount } = render(Player);
    expect(screen.queryByRole('region', { name: 'Player' })).toBeNull();
    expect(get(playerHandle)).not.toBeNull();
    unmount();
    expect(get(playerHandle)).toBeNull();
    expect(get(audioElement)).toBeNull();
  });

  test('shows the track; the larger form adds cover, album and tags; controls wait for Ready', async () => {
    render(Player, { props: { expanded: true } });
    setCurrentTrack('t1');
    const region = await screen.findByRole('region', { name: 'Player' });
    expect(region).toHaveTextContent('Long Night');
    expect(screen.getByRole('link', { name: 'Vega' })).toHaveAttribute(
      'href',
      '/enjoyer/artists/a2',
    );
    expect(screen.getByTitle('The rating given to the track by the community')).toHaveTextContent(
      'Rating: 1234',
    );
    expect(region).toHaveTextContent('Album');
    expect(region).toHaveTextContent('Night Drive');
    expect(region.querySelector('img.cover')).toHaveAttribute('src', 'http://cdn.test/nova.jpg');
    expect(screen.getByRole('button', { name: 'Next' })).toBeDisabled();
    const volume = screen.getByRole('slider', { name: 'Volume' });
    expect(volume).toBeDisabled();
    await fireEvent.wheel(volume.parentElement!, { deltaY: -100 });
    expect(get(playerVolume)).toBe(50);

    const element = get(audioElement)!;
    expect(element.src).toBe('http://svc.test/a/t1.mp3');
    element.dispatchEvent(new Event('canplay'));
    await screen.findByRole('button', { name: 'Next', hidden: false });
    expect(screen.getByRole('button', { name: 'Next' })).toBeEnabled();
    await fireEvent.wheel(volume.parentElement!, { deltaY: -100 });
    expect(get(playerVolume)).toBe(55);
    await waitFor(() => expect(volume.style.getPropertyValue('--fill')).toBe('55%'));
  });

  test('a keyboard seek on the slider lets the elapsed time follow playback again', async () => {
    const { element, clock } = await loadedTrack();
    const seek = screen.getByRole('slider', { name: 'Seek' });
    await waitFor(() => expect(seek).toBeEnabled());
    // An arrow key moves the slider: "input" then "change", no mouse or touch release.
    await fireEvent.input(seek, { target: { value: '50' } });
    await fireEvent.change(seek);
    clock.time = 130;
    element.dispatchEvent(new Event('timeupdate'));
    await waitFor(() => expect(screen.getByText('02:10')).toBeInTheDocument());
    // The track's played part follows playback (130 s of 200 s).
    expect(seek.style.getPropertyValue('--fill')).toBe('65%');
  });

  test('the seek bar moves with the elapsed text, not on each report of part of a pixel', async () => {
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(500);
    const { element, clock } = await loadedTrack();
    const seek = screen.getByRole('slider', { name: 'Seek' });
    const report = async (at: number) => {
      clock.time = at;
      element.dispatchEvent(new Event('timeupdate'));
      await new Promise((r) => setTimeout(r, 0));
    };
    await report(130);
    expect(seek.style.getPropertyValue('--fill')).toBe('65%');
    // 0.25 s of 200 s on a 500 px bar is 0.6 px, within the same second: nothing to draw.
    await report(130.25);
    await report(130.5);
    expect(seek.style.getPropertyValue('--fill')).toBe('65%');
    await report(131);
    expect(screen.getByText('02:11')).toBeInTheDocument();
    expect(seek.style.getPropertyValue('--fill')).toBe('65.5%');
  });

  test("the title's marquee runs only while the track plays", async () => {
    render(Player);
    setCurrentTrack('t1');
    const region = await screen.findByRole('region', { name: 'Player' });
    const marquee = region.querySelector('.title [title="Long Night"]')!;
    expect(marquee).not.toHaveClass('running');
    setPlaying(true);
    await waitFor(() => expect(marquee).toHaveClass('running'));
    setPlaying(false);
    await waitFor(() => expect(marquee).not.toHaveClass('running'));
  });

  test('Space plays and pauses and M mutes, like the buttons, only once the track is ready', async () => {
    const stop = listenForShortcuts(window);
    const play = vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue();
    try {
      render(Player);
      const space = () => fireEvent.keyDown(document.body, { key: ' ' });
      await space();
      expect(play).not.toHaveBeenCalled();

      setCurrentTrack('t1');
      await screen.findByRole('region', { name: 'Player' });
      const element = get(audioElement)!;
      Object.defineProperty(element, 'readyState', { value: 4, configurable: true });
      await space();
      expect(play).not.toHaveBeenCalled();

      element.dispatchEvent(new Event('canplay'));
      await waitFor(() => expect(screen.getByRole('button', { name: 'Play' })).toBeEnabled());
      await space();
      await waitFor(() => expect(get(isPlaying)).toBe(true));
      expect(play).toHaveBeenCalledOnce();

      await fireEvent.keyDown(document.body, { key: 'm' });
      expect(element.muted).toBe(true);
      expect(get(playerMuted)).toBe(true);
    } finally {
      stop();
    }
  });

  test('arrow keys on the focused sliders move the track by 5 s and the volume by 5', async () => {
    const { element, clock } = await loadedTrack(100);
    const seek = screen.getByRole('slider', { name: 'Seek' });
    await waitFor(() => expect(seek).toBeEnabled());

    await fireEvent.keyDown(seek, { key: 'ArrowRight' });
    expect(clock.time).toBe(105);
    await fireEvent.keyDown(seek, { key: 'ArrowLeft' });
    await fireEvent.keyDown(seek, { key: 'ArrowDown' });
    expect(clock.time).toBe(95);
    await waitFor(() => expect(screen.getByText('01:35')).toBeInTheDocument());

    const volume = screen.getByRole('slider', { name: 'Volume' });
    await fireEvent.keyDown(volume, { key: 'ArrowUp' });
    expect(get(playerVolume)).toBe(55);
    await fireEvent.keyDown(volume, { key: 'ArrowLeft' });
    await fireEvent.keyDown(volume, { key: 'ArrowLeft' });
    expect(get(playerVolume)).toBe(45);
    expect(element.volume).toBeCloseTo(0.45);
  });
});
