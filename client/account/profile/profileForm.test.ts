import { describe, expect, test } from 'vitest';
import type { User } from '$core/session/authApi';
import { countryChoices } from './countries';
import type { Country } from './profileApi';
import { editCopy, nothingToSave, profileRecord, profileUpdate } from './profileForm';

const user: User = {
  user_id: 1,
  username: 'ann_01',
  email: 'Ann@Example.COM',
  first_name: 'Ann',
  last_name: 'Lee',
  gender: 'FEMALE',
  day_of_birth: '1990-01-05',
  referral_code: 'ABC',
  country_id: 3,
};

describe('the account record', () => {
  test('is built from the session user', () => {
    expect(profileRecord(user)).toEqual({
      display_name: 'ann_01',
      email: 'ann@example.com',
      first_name: 'Ann',
      last_name: 'Lee',
      day_of_birth: 'Jan 5, 1990',
      gender: 'FEMALE',
      referral_code: 'ABC',
      country_id: 3,
    });
  });

  test.each([
    [{ username: '' }, 'display_name', 'Ann'],
    [{ day_of_birth: '1990-01-05T00:00:00Z' }, 'day_of_birth', 'Jan 5, 1990'],
    [{ day_of_birth: undefined }, 'day_of_birth', ''],
    [{ country_id: null }, 'country_id', null],
    [{ country_id: '7' }, 'country_id', 7],
    [{ referral_code: null }, 'referral_code', ''],
  ])('with %j, %s is %j', (change, field, value) => {
    expect(profileRecord({ ...user, ...change })[field as 'display_name']).toBe(value);
  });
});

describe('"SAVE PROFILE"', () => {
  const record = profileRecord(user);

  test('has nothing to save right after editing starts, and again when a change is undone', () => {
    const edit = editCopy(record);
    expect(nothingToSave(record, edit)).toBe(true);
    edit.last_name = 'Leigh';
    expect(nothingToSave(record, edit)).toBe(false);
    edit.last_name = 'Lee';
    expect(nothingToSave(record, edit)).toBe(true);
  });

  test.each([
    ['first_name', ''],
    ['gender', 'male'],
    ['day_of_birth', 'Feb 5, 1990'],
    ['country_id', 4],
  ])('a change of %s enables it', (field, value) => {
    const edit = { ...editCopy(record), [field]: value };
    expect(nothingToSave(record, edit)).toBe(false);
  });

  test('the edit copy is a deep copy that does not carry the referral code', () => {
    const edit = editCopy(record);
    edit.first_name = 'Changed';
    expect(record.first_name).toBe('Ann');
    expect(edit).not.toHaveProperty('referral_code');
  });
});

describe('the update request', () => {
  const record = profileRecord(user);

  test('an untouched birthday is not sent', () => {
    expect(profileUpdate(record, editCopy(record))).toEqual({
      first_name: 'Ann',
      last_name: 'Lee',
      gender: 'FEMALE',
      country_id: 3,
    });
  });

  test('cleared names are sent empty, not left out', () => {
    const edit = { ...editCopy(record), first_name: '', last_name: '  ' };
    expect(profileUpdate(record, edit)).toMatchObject({ first_name: '', last_name: '' });
  });

  test.each([
    ['Feb 29, 2000', '2000-02-29'],
    ['Dec 31, 1999', '1999-12-31'],
    ['31/12/1999', undefined],
  ])('a birthday changed to %j is sent as %j', (text, sent) => {
    const edit = { ...editCopy(record), day_of_birth: text };
    expect(profileUpdate(record, edit).day_of_birth).toBe(sent);
  });

  test('without a country none is sent', () => {
    const noCountry = profileRecord({ ...user, country_id: null });
    expect(profileUpdate(noCountry, editCopy(noCountry))).not.toHaveProperty('country_id');
  });
});

describe('country order', () => {
  const countries: Country[] = [
    { id: 1, name: 'Germany', code: 'DE' },
    { id: 2, name: 'United States', code: 'US' },
    { id: 3, name: 'Austria', code: 'AT' },
    { id: 4, name: 'United Kingdom', code: 'GB' },
    { id: 5, name: 'Gabon', code: 'GA' },
    { id: 6, name: 'Bulgaria', code: 'BG' },
  ];
  const names = (search: string) =>
    countryChoices(countries, search).map(
      ({ country, popular }) => `${country.name}${popular ? '*' : ''}`,
    );

  test.each([
    ['', ['United States*', 'United Kingdom*', 'Austria', 'Bulgaria', 'Gabon', 'Germany']],
    ['gb', ['United Kingdom']],
    ['  GA ', ['Bulgaria', 'Gabon']],
    ['united', ['United Kingdom', 'United States']],
    ['zz', []],
  ])('search %j lists %j', (search, expected) => {
    expect(names(search)).toEqual(expected);
  });
});
