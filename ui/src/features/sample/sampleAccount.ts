// What the sample's home and profile views read in place of an account: no tasks, no
// captured sessions, and an example passport that says the real one needs a sign-in.
import type { captureClient, engClient, profileClient } from "../../bridge";

export const SAMPLE_NAME = "Sample candidate";
export const SAMPLE_HEADLINE = "Example passport · not an account";
export const SAMPLE_PASSPORT_NOTE =
  "This is example data. Your own passport belongs to your signed-in Quorin account: exit the sample and sign in to see it.";

export const SAMPLE_TASKS = { attempts: [], invitations: [], inboxVerified: null };

// A profile overview record with nothing in it but the note.
export const SAMPLE_OVERVIEW = {
  schema: "quorin.desktop-profile.v1",
  identity: {
    displayName: SAMPLE_NAME,
    headline: SAMPLE_HEADLINE,
    handle: "",
    location: "",
    openTo: "",
    bio: SAMPLE_PASSPORT_NOTE,
    chips: [{ kind: "specialty", label: "Service reliability" }],
    focusBasisLabel: "example specialty",
    links: [],
    accounts: [],
  },
  stats: { projects: 0, findings: 0, evaluations: 0, languages: [] },
  visibility: { publicAddress: "", liveShares: 0 },
  technologyNote: "",
  projects: [],
  capabilities: [],
  workSamples: [],
  evaluations: { released: 0, unreleased: 0, items: [] },
  activity: [],
};

// The methods of the account's clients that the sample answers itself.
export function accountBehaviour(): {
  engClient: Partial<typeof engClient>;
  captureClient: Partial<typeof captureClient>;
  profileClient: Partial<typeof profileClient>;
} {
  return {
    engClient: { listTasks: async () => structuredClone(SAMPLE_TASKS) },
    captureClient: { listSessions: async () => ({ sessions: [] }) },
    profileClient: { overview: async () => structuredClone(SAMPLE_OVERVIEW) },
  };
}
