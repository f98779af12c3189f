// Text formats for times. Every formatter reads the time with the platform's date
// parser, in the local time zone and (unless a locale is given) the system's locale,
// and never fails: an unreadable time gives an empty text.

const HOUR_MS = 3_600_000;
const DAY_MS = 24 * HOUR_MS;

function parsed(time: string): Date | null {
  const date = new Date(time);
  return Number.isFinite(date.getTime()) ? date : null;
}

// Month abbreviated, day and year.
export function shortDate(time: string, locale?: string): string {
  const date = parsed(time);
  if (!date) return "";
  return date.toLocaleDateString(locale, { month: "short", day: "numeric", year: "numeric" });
}

// Month abbreviated, day, year, hour and two-digit minute.
export function dateTime(time: string, locale?: string): string {
  const date = parsed(time);
  if (!date) return "";
  return date.toLocaleString(locale, {
    month: "short",
    day: "numeric",
    year: "numeric",
    hour: "numeric",
    minute: "2-digit",
  });
}

// Medium date and short time, as the project screens date uploads, checks and reports.
export function mediumDateTime(time: string, locale?: string): string {
  const date = parsed(time);
  if (!date) return "";
  return date.toLocaleString(locale, { dateStyle: "medium", timeStyle: "short" });
}

// Long date and long time, as a receipt records its moment.
export function longDateTime(time: string, locale?: string): string {
  const date = parsed(time);
  if (!date) return "";
  return date.toLocaleString(locale, { dateStyle: "long", timeStyle: "long" });
}

export function expiryText(time: string, now: number = Date.now(), locale?: string): string {
  const remaining = new Date(time).getTime() - now;
  if (!Number.isFinite(remaining) || remaining <= 0) return "Expired";
  const hours = Math.floor(remaining / HOUR_MS);
  if (hours < 1) return "Expires within the hour";
  if (hours < 24) return `Expires in ${hours} hour${hours === 1 ? "" : "s"}`;
  const days = Math.floor(hours / 24);
  if (days === 1) return "Expires tomorrow";
  if (days < 30) return `Expires in ${days} days`;
  return `Expires ${shortDate(time, locale)}`;
}

export type Urgency = "soon" | "normal";

// "soon" for a time in the future less than 48 hours away.
export function urgency(time: string, now: number = Date.now()): Urgency {
  const remaining = new Date(time).getTime() - now;
  return Number.isFinite(remaining) && remaining > 0 && remaining < 2 * DAY_MS ? "soon" : "normal";
}

// Two-digit hour and minute in the local format; an unreadable time gives an empty text.
export function shortTime(time: string | number, locale?: string): string {
  const date = new Date(time);
  if (!Number.isFinite(date.getTime())) return "";
  return date.toLocaleTimeString(locale, { hour: "2-digit", minute: "2-digit" });
}
