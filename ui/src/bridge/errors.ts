// How a failed call is shown and recognised.

// The display text of any failure: an error body's message followed by its reference
// code, an Error's message, or the value itself as text.
export function errorText(value: unknown): string {
  if (value !== null && typeof value === "object" && "message" in value) {
    const { message, ref } = value as { message: unknown; ref?: unknown };
    const text = String(message);
    return typeof ref === "string" && ref !== "" ? `${text} (${ref})` : text;
  }
  return String(value);
}

// The error body's `code` ("not_found", "auth_required", ...), or none.
export function errorCode(value: unknown): string | null {
  if (value === null || typeof value !== "object") return null;
  const code = (value as { code?: unknown }).code;
  return typeof code === "string" ? code : null;
}

// True for the rejection of a call that needs the candidate to sign in again.
export function isAuthRequired(value: unknown): boolean {
  return errorCode(value) === "auth_required";
}
