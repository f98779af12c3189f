// What the screens know of the sign-in, the profile and the simulation session.
import { isRecord, text } from "./decode";

export type Summary = { signed_in: boolean; email: string | null; expires_at: number | null };

export type SessionView = {
  status: string;
  platform_session_id: string | null;
  title: string | null;
  organization: string | null;
  duration_minutes: number;
  ends_at: string | null;
  started_at: string | null;
  consent_accepted: boolean;
  scenario_id: string | null;
};

// A simulation invitation as the candidate accepts it.
export type Invitation = { id: string; organizationName: string; simulationTitle: string };

// The trimmed display name of a profile; an empty one or no profile is none.
export function profileName(profile: unknown): string | null {
  const name = isRecord(profile) ? (text(profile.displayName) ?? "").trim() : "";
  return name === "" ? null : name;
}
