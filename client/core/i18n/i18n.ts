import { derived, get, writable, type Readable } from 'svelte/store';
import type { BaseDictionary } from './dictionaries/en';

export const LANGUAGES = ['de', 'en', 'it', 'ro'] as const;
export type Language = (typeof LANGUAGES)[number];
export const BASE_LANGUAGE: Language = 'en';
const STORAGE_KEY = 'lang';

/** A language's dictionary may leave keys out; a missing key reads as an empty text. */
export type Dictionary = {
  [G in keyof BaseDictionary]: Partial<Record<keyof BaseDictionary[G], string>>;
};
export type Translation = {
  [G in keyof BaseDictionary]: Record<keyof BaseDictionary[G], () => string>;
};

// Each dictionary is its own module, fetched only when its language is chosen.
const dictionaryModules: Record<Language, () => Promise<{ default: Dictionary }>> = {
  de: () => import('./dictionaries/de'),
  en: () => import('./dictionaries/en'),
  it: () => import('./dictionaries/it'),
  ro: () => import('./dictionaries/ro'),
};

const loaded = writable<Partial<Record<Language, Dictionary>>>({});

/** The chosen language; empty until the first choice. */
export const locale = writable<Language | ''>('');

function translationFor(dictionary: Dictionary | undefined): Translation {
  const groups = new Proxy({} as Translation, {
    get(_target, group: string) {
      return new Proxy(
        {},
        {
          get(_inner, key: string) {
            return () => {
              const texts = (
                dictionary as Record<string, Record<string, string | undefined>> | undefined
              )?.[group];
              return texts?.[key] ?? '';
            };
          },
        },
      );
    },
  });
  return groups;
}

// Rebuilt only when a language is set: loading a dictionary alone changes no visible text.
const activeDictionary = writable<Dictionary | undefined>(undefined);

/** The translation store: `$LL.login.enter_email()`. */
export const LL: Readable<Translation> = derived(activeDictionary, (dictionary) =>
  translationFor(dictionary),
);

/**
 * First supported candidate wins, ignoring case; "de-AT" (or "de_AT") also tries "de". A value
 * stored in quotes, as some writers of "lang" leave it, counts without them. Nothing matches: "en".
 */
export function detectLocale(...detectors: Array<() => string[]>): Language {
  for (const detector of detectors) {
    for (const candidate of detector()) {
      const lower = candidate
        .trim()
        .replace(/^["']+|["']+$/g, '')
        .toLowerCase();
      const tries = [lower, lower.split(/[-_]/)[0] ?? ''];
      for (const attempt of tries) {
        const match = LANGUAGES.find((language) => language === attempt);
        if (match) return match;
      }
    }
  }
  return BASE_LANGUAGE;
}

export function localStorageDetector(): string[] {
  try {
    const stored = localStorage.getItem(STORAGE_KEY);
    return stored ? [stored] : [];
  } catch {
    return [];
  }
}

export async function loadLocale(language: Language): Promise<void> {
  const dictionary = (await dictionaryModules[language]()).default;
  loaded.update((table) => ({ ...table, [language]: { ...table[language], ...dictionary } }));
}

export function setLocale(language: Language): void {
  locale.set(language);
  activeDictionary.set(get(loaded)[language]);
}

let persisting = false;

/** Detects, loads and sets the language, and keeps "lang" in step with it from then on. */
export async function setupLocale(): Promise<Language> {
  if (!persisting) {
    persisting = true;
    locale.subscribe((language) => {
      if (!language) return;
      try {
        localStorage.setItem(STORAGE_KEY, language);
      } catch {
        // storage unavailable: the choice lasts for this run only
      }
    });
  }
  const language = detectLocale(localStorageDetector);
  await loadLocale(language);
  setLocale(language);
  return language;
}
