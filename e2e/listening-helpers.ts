import { expect, type APIRequestContext, type Page } from '@playwright/test';

interface ProbeWindow {
  __audios: HTMLAudioElement[];
  __torrentClients: {
    torrents: { downloaded: number; length: number; wires: { type?: string }[] }[];
  }[];
}

/**
 * Lets a test see what the page keeps to itself: every audio element the player creates (it never
 * joins the document) and every torrent client made from the library's global constructor.
 */
export async function installPlaybackProbes(page: Page): Promise<void> {
  await page.addInitScript(() => {
    const probe = window as unknown as ProbeWindow & { WebTorrent?: unknown };
    probe.__audios = [];
    probe.__torrentClients = [];
    const create = Document.prototype.createElement;
    Document.prototype.createElement = function (
      this: Document,
      tag: string,
      options?: ElementCreationOptions,
    ) {
      const element = create.call(this, tag, options);
      if (String(tag).toLowerCase() === 'audio') probe.__audios.push(element as HTMLAudioElement);
      return element;
    } as typeof Document.prototype.createElement;
    let constructor: unknown;
    Object.defineProperty(window, 'WebTorrent', {
      configurable: true,
      get: () => constructor,
      set: (value: unknown) => {
        constructor =
          typeof value === 'function'
            ? new Proxy(value as new (...args: unknown[]) => object, {
                construct(target, args) {
                  const client = new target(...args);
                  probe.__torrentClients.push(client as ProbeWindow['__torrentClients'][number]);
                  return client;
                },
              })
            : value;
      },
    });
  });
}

/** Serves the public configuration with the swarm switched off, for flows about direct addresses only. */
export async function swarmOff(page: Page): Promise<void> {
  await page.route('**/_app/env.js', async (route) => {
    const response = await route.fetch();
    const text = (await response.text()).replace(
      /PUBLIC_WEBTORRENT_ON:"true"|"PUBLIC_WEBTORRENT_ON":"true"/,
      'PUBLIC_WEBTORRENT_ON:"false"',
    );
    await route.fulfill({ response, body: text });
  });
}

/**
 * Refuses the first signed address the page asks for each track, so that the player takes the swarm
 * path; later asks (the player's own web seed for that torrent) reach the service.
 */
export async function refuseFirstAddressPerTrack(page: Page): Promise<void> {
  const refused = new Set<string>();
  await page.route('**/v1/webseed/generate_url/**', async (route) => {
    const track = new URL(route.request().url()).pathname.split('/').pop() ?? '';
    if (refused.has(track)) {
      await route.fallback();
      return;
    }
    refused.add(track);
    await route.fulfill({
      status: 503,
      contentType: 'application/json',
      body: '{"detail":"down"}',
    });
  });
}

let registered = 0;

/**
 * Registers a listener of the test's own through the service (`prefix.<tag>@example.com`, a user
 * name of the same tag), so that its playlists and likes touch no other test; returns the address.
 */
export async function newListener(
  request: APIRequestContext,
  prefix: string,
  password: string,
): Promise<string> {
  const port = process.env.E2E_PORT ?? '17800';
  const tag = `${Date.now().toString(36)}${(registered++).toString(36)}`;
  const email = `${prefix}.${tag}@example.com`;
  const response = await request.post(`http://127.0.0.1:${port}/v1/auth/register`, {
    data: {
      email,
      password,
      username: `${prefix}_${tag}`,
      first_name: 'TEST',
      last_name: 'LISTENER',
      gender: 'PRIVATE',
      day_of_birth: '2000-01-02',
      referral_code: '',
    },
  });
  expect(response.status(), await response.text()).toBeLessThan(300);
  return email;
}

export async function signIn(page: Page, who: { email: string; password: string }): Promise<void> {
  await page.goto('/login');
  await page.getByLabel('Email').fill(who.email);
  await page.getByLabel('Password', { exact: true }).fill(who.password);
  await page.getByRole('button', { name: 'LOG IN' }).click();
  await expect(page.getByRole('button', { name: 'Profile menu' })).toBeVisible();
}

/** Starts the track of the given data row of the screen's track list. */
export async function startTrackRow(page: Page, index: number): Promise<void> {
  const row = page
    .getByRole('row')
    .filter({ has: page.getByRole('cell') })
    .nth(index);
  await row.hover();
  await row.getByRole('button', { name: 'Play', exact: true }).click();
}

export async function latestAudio(
  page: Page,
): Promise<{ src: string; duration: number; currentTime: number }> {
  return page.evaluate(() => {
    const audio = (window as unknown as ProbeWindow).__audios.at(-1);
    return {
      src: audio?.src ?? '',
      duration: audio?.duration ?? NaN,
      currentTime: audio?.currentTime ?? NaN,
    };
  });
}

/** Bytes the page's torrents downloaded so far and how many of their connections are web seeds. */
export async function torrentStats(page: Page): Promise<{ downloaded: number; webSeeds: number }> {
  return page.evaluate(() => {
    let downloaded = 0;
    let webSeeds = 0;
    for (const client of (window as unknown as ProbeWindow).__torrentClients) {
      for (const torrent of client.torrents) {
        downloaded += torrent.downloaded ?? 0;
        webSeeds += (torrent.wires ?? []).filter((wire) => wire.type === 'webSeed').length;
      }
    }
    return { downloaded, webSeeds };
  });
}

/** Shortens the sample of a signed-in session; the countdown runs on wall-clock time. */
export async function oneSecondSamples(page: Page): Promise<void> {
  await page.route('**/_app/env.js', async (route) => {
    const response = await route.fetch();
    const text = (await response.text())
      .replace(
        /"?PUBLIC_APP_EXPLORER_SAMPLEDURATION"?:"5"/,
        'PUBLIC_APP_EXPLORER_SAMPLEDURATION:"1"',
      )
      .replace(/"?PUBLIC_WEBTORRENT_ON"?:"true"/, 'PUBLIC_WEBTORRENT_ON:"false"');
    await route.fulfill({ response, body: text });
  });
}
