import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import { CANDIDATE, logIn, onboardToFirstSimulation, shellShown, showedText, signedIn, startApp, type App } from "./app";
import { launchChromium } from "./processes";

let browser: Browser;

beforeAll(async () => {
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
});

const WRONG_PASSWORD =
  "authentication required: That email and password do not match. Check both and try again. (QUORIN-E1008)";

async function onboard(app: App, name: string) {
  await onboardToFirstSimulation(app.page, name);
  await app.page.getByRole("button", { name: "Open Quorin" }).click();
}

describe("signing in", () => {
  it("shows the boot screen, then the sign-in screen", async () => {
    const app = await startApp(browser);
    await app.open();
    await app.page.getByRole("heading", { name: "Log in to Quorin" }).waitFor();
    expect(await showedText(app.page, "Checking your sign-in…")).toBe(true);
    expect(await app.page.title()).toBe("Quorin");
    await expect.poll(() => app.page.getByRole("button", { name: "Log in" }).isDisabled()).toBe(true);
  });

  it("shows a wrong password's text with its reference code", async () => {
    const app = await startApp(browser);
    await app.open();
    await logIn(app.page, "not the password");
    await app.page.getByRole("alert").filter({ hasText: WRONG_PASSWORD }).waitFor();
    expect(await app.page.getByRole("heading", { name: "Log in to Quorin" }).isVisible()).toBe(true);
  });

  it("opens sign-up in the browser and stays on the sign-in screen", async () => {
    const app = await startApp(browser);
    await app.open();
    await app.page.getByRole("button", { name: "Sign up." }).click();
    await expect.poll(() => app.opened()).toEqual([`${app.fake.url}/signup?as=engineer`]);
    expect(await app.page.getByRole("heading", { name: "Log in to Quorin" }).isVisible()).toBe(true);
    expect(await app.page.getByRole("alert").count()).toBe(0);
  });

  it("takes a first sign-in through onboarding to the shell and saves the profile", async () => {
    const app = await startApp(browser);
    await app.open();
    await logIn(app.page);
    await onboard(app, "Ada Lovelace");
    await shellShown(app.page);
    await app.page.getByRole("heading", { name: "Home" }).waitFor();

    const saved = (await app.fake.requests()).filter((r) => r.method === "PATCH" && r.path === "/api/profile");
    expect(saved.map((r) => JSON.parse(r.body) as unknown)).toEqual([
      { displayName: "Ada Lovelace", headline: "Backend engineer", role: "" },
    ]);
    const stored = await app.page.evaluate((key) => localStorage.getItem(key), `quorin-onboarding-${CANDIDATE.email}`);
    expect(JSON.parse(stored!)).toEqual({
      displayName: "Ada Lovelace",
      headline: "Backend engineer",
      role: "",
      skills: ["Rust"],
      yearsExperience: "3-5 years",
      githubLogin: "",
    });
    const account = app.page.locator(".sidebar-account");
    await expect.poll(() => account.innerText()).toContain("Ada Lovelace");
    expect(await account.innerText()).toContain(CANDIDATE.email);
  });

  it("skipping onboarding stores only the skipped mark and opens the shell", async () => {
    const app = await signedIn(browser);
    const stored = await app.page.evaluate((key) => localStorage.getItem(key), `quorin-onboarding-${CANDIDATE.email}`);
    expect(stored).toBe('{"skipped":true}');
    expect((await app.fake.requests()).some((r) => r.method === "PATCH")).toBe(false);
  });

  it("signs out back to the sign-in screen", async () => {
    const app = await signedIn(browser);
    await app.page.getByRole("button", { name: "Sign out" }).click();
    await app.page.getByRole("heading", { name: "Log in to Quorin" }).waitFor();
    // A reload finds no sign-in either.
    await app.page.reload();
    await app.page.getByRole("heading", { name: "Log in to Quorin" }).waitFor();
  });

  it("goes straight to the shell after a restart with the remembered sign-in", async (context) => {
    // The sign-in has to outlive the program, so this one keeps it in a private keyring.
    const app = await startApp(browser, { keyring: true });
    if (!app.keyring) context.skip();
    await app.open();
    await logIn(app.page);
    await onboard(app, "Ada Lovelace");
    await shellShown(app.page);

    await app.restart();
    await shellShown(app.page);
    expect(await showedText(app.page, "Log in to Quorin")).toBe(false);
    expect(await showedText(app.page, "Welcome to Quorin")).toBe(false);
  });

  it("signs in through the browser with a pasted return link", async () => {
    const app = await startApp(browser);
    await app.open();
    await app.page.getByRole("button", { name: "Sign in with browser" }).click();
    await app.page.getByRole("heading", { name: "Continue in your browser" }).waitFor();
    expect(await app.page.getByText("Explore a sample workspace").count()).toBe(0);

    // The login page the browser was given hands back the return link.
    const [login] = (await app.opened()).filter((u) => u.startsWith(`${app.fake.url}/login`));
    const res = await fetch(login, { redirect: "manual" });
    const link = res.headers.get("Location")!;
    expect(link).toMatch(/^quorin:\/\/auth\/callback\?/);

    await app.page.getByText("The browser did not return to Quorin?").click();
    await app.page.getByLabel("Quorin return link").fill("   ");
    expect(await app.page.getByRole("button", { name: "Complete sign-in" }).isDisabled()).toBe(true);
    await app.page.getByLabel("Quorin return link").fill(link);
    await app.page.getByRole("button", { name: "Complete sign-in" }).click();
    await app.page.getByRole("heading", { name: "Welcome to Quorin" }).waitFor();
  });

  it("a return link of another sign-in shows its error on the sign-in screen", async () => {
    const app = await startApp(browser);
    await app.open();
    await app.page.getByRole("button", { name: "Sign in with browser" }).click();
    await app.page.getByRole("heading", { name: "Continue in your browser" }).waitFor();
    await app.deepLink("quorin://auth/callback?code=stale&state=someone-else");
    await app.page.getByRole("heading", { name: "Log in to Quorin" }).waitFor();
    await app.page.getByRole("alert").waitFor();
  });
});
