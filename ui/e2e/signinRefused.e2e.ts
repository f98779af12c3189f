// A sign-in the platform no longer takes (the password changed on the website, the
// sessions revoked) against one that merely cannot be reached.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { keepScreen, logIn, POLL, shellShown, showedText, signedIn, type App } from "./app";
import { launchChromium } from "./processes";

let browser: Browser;

beforeAll(async () => {
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
});

const EXPIRED = "Your sign-in expired. Please sign in again.";
const METHODS = ["GET", "POST", "PUT", "PATCH", "DELETE"];
// Written unlike the defaults' patterns, so that dropping an override leaves them.
const TOKEN = "/auth/v1/token/?";
// Every call that needs the sign-in; the desktop configuration and the version and
// update checks are open to all.
const EVERY_CALL = "/api/(?!desktop/(config|version|update)).*";

// Every signed-in call answers 401 and the identity service refuses to renew.
async function refuseSignIn(app: App, pattern = EVERY_CALL, methods = METHODS) {
  for (const method of methods) await app.fake.route(method, pattern, 401, { error: "invalid token" });
  await app.fake.route("POST", TOKEN, 400, { error: "invalid_grant", error_description: "Refresh Token Not Found" });
}

async function acceptSignIn(app: App, pattern = EVERY_CALL, methods = METHODS) {
  for (const method of methods) await app.fake.unroute(method, pattern);
  await app.fake.unroute("POST", TOKEN);
}

async function expiredSignInShown(page: Page) {
  await page.getByRole("heading", { name: "Log in to Quorin" }).waitFor();
  await page.getByText(EXPIRED).waitFor();
  expect(await page.getByRole("navigation", { name: "Main" }).count()).toBe(0);
}

const marked = (page: Page, label: string) => page.getByRole("button", { name: label, exact: true }).getAttribute("aria-current");

describe("a sign-in the platform refuses", () => {
  // A reload finds the sign-in in the program's memory; a restart reads it back from the
  // keyring, with no access token, so the first call renews.
  it.for<[string, boolean]>([
    ["a reload", false],
    ["a restart with the kept sign-in", true],
  ])("sends %s to the sign-in screen with the expired text, and signing in again opens Home", async ([, restart], context) => {
    const app = await signedIn(browser, { keyring: restart });
    if (restart && !app.keyring) context.skip();
    // Nothing of the old page may meet the refusal first: the new start does.
    await app.page.goto("about:blank");
    await refuseSignIn(app);
    if (restart) await app.restart();
    else await app.open();
    await expiredSignInShown(app.page);
    expect(await showedText(app.page, "authentication required")).toBe(false);
    await keepScreen(app.page, restart ? "signin-expired-restart" : "signin-expired");

    await acceptSignIn(app);
    await logIn(app.page);
    // The restarted program serves the page from another address, whose storage has
    // not seen the onboarding yet.
    if (restart) await app.page.getByRole("button", { name: "Skip setup" }).click();
    await shellShown(app.page);
    expect(await marked(app.page, "Home")).toBe("page");
    await app.page.getByRole("region", { name: "Continue" }).getByText("Timer running", { exact: false }).waitFor();
  });

  // Passport loads as it opens; Projects shows the shell's list until refreshed.
  it.each<[string, string, string | null]>([
    ["Passport", "/api/profile/overview/?", null],
    ["Projects", "/api/passport/projects/?", "Refresh projects"],
  ])("ends on the sign-in screen from %s and comes back there after signing in again", async (label, path, reload) => {
    const app = await signedIn(browser);
    await refuseSignIn(app, path, ["GET"]);
    await app.page.getByRole("button", { name: label, exact: true }).click();
    if (reload) await app.page.getByRole("button", { name: reload }).click();
    await expiredSignInShown(app.page);

    await acceptSignIn(app, path, ["GET"]);
    await logIn(app.page);
    await shellShown(app.page);
    await expect.poll(() => marked(app.page, label), POLL).toBe("page");
  });

  it("keeps the candidate signed in through a 503, with the screen's own error", async () => {
    const app = await signedIn(browser);
    await app.page.goto("about:blank");
    await app.fake.route("GET", EVERY_CALL, 503, { error: "try again shortly" });
    await app.open();
    const callout = app.page.getByRole("status").filter({ hasText: "Some information is unavailable" });
    await callout.getByText("try again shortly", { exact: false }).first().waitFor();
    expect(await app.page.getByRole("navigation", { name: "Main" }).isVisible()).toBe(true);
    expect(await showedText(app.page, EXPIRED)).toBe(false);

    await app.fake.unroute("GET", EVERY_CALL);
    await callout.getByRole("button", { name: "Try again" }).click();
    await app.page.getByRole("region", { name: "Continue" }).getByText("Timer running", { exact: false }).waitFor();
    await callout.waitFor({ state: "detached" });
    expect(await showedText(app.page, EXPIRED)).toBe(false);
  });
});
