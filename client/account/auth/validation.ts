const USERNAME = /^[A-Za-z0-9_-]{3,30}$/;

const EMAIL =
  /^(([^<>()[\]\\.,;:\s@"]+(\.[^<>()[\]\\.,;:\s@"]+)*)|(".+"))@((\[[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\])|(([a-z\-0-9]+\.)+[a-z]{2,}))$/;

export function isValidUsername(username: string): boolean {
  return USERNAME.test(username);
}

export function isValidEmail(email: string): boolean {
  return EMAIL.test(email.toLowerCase());
}

/** The four character classes; an underscore counts as the special character. */
export function hasPasswordClasses(password: string): boolean {
  return (
    /[A-Z]/.test(password) &&
    /[a-z]/.test(password) &&
    /[0-9]/.test(password) &&
    /[^A-Za-z0-9]/.test(password)
  );
}

export function isStrongPasswordPair(password: string, confirmation: string): boolean {
  return password === confirmation && password.length >= 12 && hasPasswordClasses(password);
}

/** Whole years since the date; a birthday that falls today counts as reached. */
export function isAtLeast13(date: Date | null | undefined, today: Date = new Date()): boolean {
  if (!date) return false;
  let years = today.getFullYear() - date.getFullYear();
  const month = today.getMonth() - date.getMonth();
  if (month < 0 || (month === 0 && today.getDate() < date.getDate())) years -= 1;
  return years >= 13;
}
