import type { Country } from './profileApi';

export const POPULAR_CODES = ['US', 'GB'];

export interface CountryChoice {
  country: Country;
  popular: boolean;
}

const byName = (a: Country, b: Country) => a.name.localeCompare(b.name, 'en');

/**
 * Without search text: the popular countries in service order, then all others by name. With it:
 * every country whose name or code contains the text in any case, by name, none marked popular.
 */
export function countryChoices(countries: Country[], search: string): CountryChoice[] {
  const needle = search.trim().toLowerCase();
  if (needle) {
    return countries
      .filter(
        (country) =>
          country.name.toLowerCase().includes(needle) ||
          country.code.toLowerCase().includes(needle),
      )
      .sort(byName)
      .map((country) => ({ country, popular: false }));
  }
  const isPopular = (country: Country) => POPULAR_CODES.includes(country.code.toUpperCase());
  return [
    ...countries.filter(isPopular).map((country) => ({ country, popular: true })),
    ...countries
      .filter((country) => !isPopular(country))
      .sort(byName)
      .map((country) => ({ country, popular: false })),
  ];
}
