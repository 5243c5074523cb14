import { beforeEach, expect, test, vi } from 'vitest';
import { get } from 'svelte/store';

type Module = typeof import('./i18n');
let mod: Module;

beforeEach(async () => {
  vi.resetModules();
  localStorage.clear();
  mod = await import('./i18n');
});

test.each([
  [[], 'en'],
  [['it'], 'it'],
  [['RO-ro'], 'ro'],
  [['IT-it'], 'it'],
  [['it_IT'], 'it'],
  [['"IT-it"'], 'it'],
  [['de-AT'], 'de'],
  [['DE'], 'de'],
  [['fr'], 'en'],
  [['fr', 'it'], 'it'],
  [['-de'], 'en'],
  [['english'], 'en'],
])('candidates %j choose %s', (candidates, expected) => {
  expect(mod.detectLocale(() => candidates)).toBe(expected);
});

test.each([
  [null, 'en', 'login/sign up', 'Enter your Email'],
  ['it', 'it', 'accesso/registrati', 'Inserisci la tua email'],
  ['RO-ro', 'ro', 'autentificare/înregistrare', 'Enter your Email'],
  ['IT-it', 'it', 'accesso/registrati', 'Inserisci la tua email'],
  ['fr', 'en', 'login/sign up', 'Enter your Email'],
])(
  'stored "%s": set-up chooses %s, writes it back and translates',
  async (stored, language, link, email) => {
    if (stored) localStorage.setItem('lang', stored);
    await mod.setupLocale();
    expect(get(mod.locale)).toBe(language);
    expect(localStorage.getItem('lang')).toBe(language);
    const LL = get(mod.LL);
    expect(LL.topmenu.login()).toBe(link);
    expect(LL.login.enter_email()).toBe(email);
  },
);

test('texts are empty before a language is set, and a key missing in the language stays empty', async () => {
  expect(get(mod.LL).login.enter_email()).toBe('');
  await mod.loadLocale('de');
  expect(get(mod.LL).login.enter_email()).toBe('');
  mod.setLocale('de');
  expect(get(mod.LL).login.enter_email()).toBe('Geben Sie Ihre E-Mail-Adresse ein');
  expect(get(mod.LL).login.failed()).toBe('');
});
