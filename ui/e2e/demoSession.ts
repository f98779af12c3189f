// The demo platform's simulation session and the inbox invitation that joins it.
export const INVITATION = { invitationId: "inv-sim-0001", organizationName: "Acme Retail", simulationTitle: "Checkout latency regression" };
export const SESSION_ID = "sim-demo-0001";
