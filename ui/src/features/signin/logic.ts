// When the sign-in forms may be sent.

export function canLogIn(email: string, password: string, busy: boolean): boolean {
  return email.trim().length > 3 && password !== "" && !busy;
}

// The link itself is sent as typed; only a blank field is held back.
export function canCompleteLink(link: string, busy: boolean): boolean {
  return link.trim() !== "" && !busy;
}
