import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, expect, it } from "vitest";
import { START } from "./logic";
import { Sidebar } from "./Sidebar";

afterEach(cleanup);

function renderWith(invitations: number | null, readyReports: number) {
  render(
    <Sidebar
      nav={START}
      onGo={() => {}}
      invitations={invitations}
      readyReports={readyReports}
      session={null}
      onContinueSession={() => {}}
      displayName={null}
      email={null}
      onReportBug={() => {}}
      onSignOut={() => {}}
    />,
  );
}

it.each<[string, number | null, number, string | null, string | null]>([
  ["before the first count", null, 0, null, null],
  ["with nothing to count", 0, 0, null, null],
  ["with open invitations and ready reports", 2, 1, "2 new invitations", "1 reports ready to review"],
])("shows badges %s", (_, invitations, ready, invitationLabel, reportLabel) => {
  renderWith(invitations, ready);
  const badges = [...document.querySelectorAll(".nav-badge")].map((b) => b.getAttribute("aria-label"));
  expect(badges).toEqual([invitationLabel, reportLabel].filter((l) => l !== null));
  if (invitationLabel) expect(screen.getByRole("button", { name: `Simulations ${invitationLabel}` })).toBeTruthy();
});
