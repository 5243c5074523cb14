import { writable, type Writable } from 'svelte/store';

export interface CalendarState {
  selected: Date;
  hasChosen: boolean;
  year: number;
  /** 0 for January. */
  month: number;
  [field: string]: unknown;
}

export const MONTH_NAMES = [
  'January',
  'February',
  'March',
  'April',
  'May',
  'June',
  'July',
  'August',
  'September',
  'October',
  'November',
  'December',
];

export const FIRST_YEAR = 1920;

export function daysInMonth(year: number, month: number): number {
  return new Date(year, month + 1, 0).getDate();
}

/** From the current year down to 1920, newest first. */
export function yearChoices(today = new Date()): number[] {
  const years: number[] = [];
  for (let year = today.getFullYear(); year >= FIRST_YEAR; year--) years.push(year);
  return years;
}

/** A chosen day is cut to the length of the chosen month; other fields of the record are kept. */
export function chooseDate(
  state: CalendarState,
  day: number,
  month: number,
  year: number,
): CalendarState {
  const clamped = Math.min(day, daysInMonth(year, month));
  return { ...state, selected: new Date(year, month, clamped), year, month, hasChosen: true };
}

export function createCalendarStore(today = new Date()): Writable<CalendarState> {
  return writable({
    selected: today,
    hasChosen: false,
    year: today.getFullYear(),
    month: today.getMonth(),
  });
}
