import { expect, test } from 'vitest';
import { get } from 'svelte/store';
import { fireEvent, render, screen } from '@testing-library/svelte';
import InlineCalendar from './InlineCalendar.svelte';
import { chooseDate, createCalendarStore, daysInMonth, yearChoices } from './calendar';

test('31 March, then April, stores 30 April and keeps other fields of the store', async () => {
  const store = createCalendarStore(new Date(2001, 2, 31));
  store.update((state) => ({ ...state, extra: 'kept' }));
  render(InlineCalendar, { props: { store } });
  expect(get(store).hasChosen).toBe(false);
  await fireEvent.change(screen.getByLabelText('Month'), { target: { value: '3' } });
  const state = get(store);
  expect([
    state.selected.getFullYear(),
    state.selected.getMonth(),
    state.selected.getDate(),
  ]).toEqual([2001, 3, 30]);
  expect(state).toMatchObject({ year: 2001, month: 3, hasChosen: true, extra: 'kept' });
  expect(screen.getAllByRole('option', { name: /^\d{1,2}$/ })).toHaveLength(30);
});

test.each([
  [29, 1, 2023, 28],
  [31, 1, 2024, 29],
  [31, 11, 2020, 31],
  [15, 5, 1999, 15],
])('day %i of month %i in %i is stored as %i', (day, month, year, expected) => {
  const next = chooseDate(get(createCalendarStore()), day, month, year);
  expect(next.selected.getDate()).toBe(expected);
  expect(next.selected.getMonth()).toBe(month);
  expect(daysInMonth(year, month)).toBeGreaterThanOrEqual(expected);
});

test('years run from the current one down to 1920', () => {
  const years = yearChoices(new Date(2026, 0, 1));
  expect(years[0]).toBe(2026);
  expect(years[years.length - 1]).toBe(1920);
  expect(years).toHaveLength(107);
});
