import dayjs from 'dayjs';
import customParseFormat from 'dayjs/plugin/customParseFormat';
import utc from 'dayjs/plugin/utc';
import { isEqual } from 'lodash-es';
import type { User } from '$core/session/authApi';
import type { ProfileUpdate } from './profileApi';

dayjs.extend(customParseFormat);
dayjs.extend(utc);

export const BIRTHDAY_FORMAT = 'MMM D, YYYY';

export interface ProfileRecord {
  display_name: string;
  email: string;
  first_name: string;
  last_name: string;
  /** "MMM D, YYYY", or empty when none is stored. */
  day_of_birth: string;
  gender: string;
  referral_code: string;
  country_id: number | null;
}

/** The fields the details form edits, all of which "SAVE PROFILE" compares. */
export type ProfileEdit = Omit<ProfileRecord, 'referral_code'>;

const text = (value: unknown) => (typeof value === 'string' ? value : '');

function countryId(value: unknown): number | null {
  const id = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
  return typeof id === 'number' && Number.isInteger(id) ? id : null;
}

/** A stored birthday ("YYYY-MM-DD" or a date-time) read as a UTC date: "Jan 5, 1990". */
export function birthdayText(stored: unknown): string {
  if (typeof stored !== 'string' || !stored) return '';
  const day = dayjs.utc(stored);
  return day.isValid() ? day.format(BIRTHDAY_FORMAT) : '';
}

/** A date chosen in the calendar (local calendar day) written as the screen shows birthdays. */
export function chosenBirthday(date: Date): string {
  return dayjs(date).format(BIRTHDAY_FORMAT);
}

export function profileRecord(user: User): ProfileRecord {
  return {
    display_name: text(user.username) || text(user.first_name),
    email: text(user.email).toLowerCase(),
    first_name: text(user.first_name),
    last_name: text(user.last_name),
    day_of_birth: birthdayText(user.day_of_birth),
    gender: text(user.gender),
    referral_code: text(user.referral_code),
    country_id: countryId(user.country_id),
  };
}

export function editCopy(record: ProfileRecord): ProfileEdit {
  const { referral_code: _code, ...edit } = record;
  return structuredClone(edit);
}

/** True while the form holds exactly what is stored, so there is nothing to save. */
export function nothingToSave(record: ProfileRecord, edit: ProfileEdit): boolean {
  return isEqual(editCopy(record), edit);
}

/**
 * The update request. Names and gender are sent as edited, empty included, so a cleared field is
 * cleared on the service rather than silently kept; the birthday only when it changed.
 */
export function profileUpdate(record: ProfileRecord, edit: ProfileEdit): ProfileUpdate {
  const update: ProfileUpdate = {
    first_name: edit.first_name.trim(),
    last_name: edit.last_name.trim(),
    gender: edit.gender,
  };
  if (edit.country_id !== null) update.country_id = edit.country_id;
  if (edit.day_of_birth !== record.day_of_birth) {
    const day = dayjs(edit.day_of_birth, BIRTHDAY_FORMAT, 'en', true);
    if (day.isValid()) update.day_of_birth = day.format('YYYY-MM-DD');
  }
  return update;
}
