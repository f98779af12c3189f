import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { SignInScreen, type SignInProps } from "./SignInScreen";

afterEach(cleanup);

const props: SignInProps = {
  waiting: true,
  busy: false,
  error: null,
  returnLink: "",
  onReturnLink: () => {},
  onBrowser: () => {},
  onPassword: () => {},
  onSignUp: () => {},
  onCompleteLink: () => {},
  onCancel: () => {},
};

it.each([
  ["only spaces", "   ", null],
  ["a link with spaces around it", "  quorin://auth/callback?code=c&state=s ", "  quorin://auth/callback?code=c&state=s "],
])("the waiting form sends a return link of %s as typed, or not at all", (_, link, sent) => {
  const onCompleteLink = vi.fn();
  render(<SignInScreen {...props} returnLink={link} onCompleteLink={onCompleteLink} />);
  fireEvent.submit(screen.getByLabelText("Quorin return link").closest("form")!);
  expect(onCompleteLink.mock.calls).toEqual(sent === null ? [] : [[sent]]);
  expect(screen.queryByText("Explore a sample workspace")).toBeNull();
});

it("sends the password form only when it may be sent", () => {
  const onPassword = vi.fn();
  render(<SignInScreen {...props} waiting={false} onPassword={onPassword} />);
  const form = screen.getByLabelText("Email").closest("form")!;
  fireEvent.change(screen.getByLabelText("Email"), { target: { value: "a@b" } });
  fireEvent.change(screen.getByLabelText("Password"), { target: { value: "pw" } });
  fireEvent.submit(form);
  expect(onPassword).not.toHaveBeenCalled();
  fireEvent.change(screen.getByLabelText("Email"), { target: { value: "a@bc" } });
  fireEvent.submit(form);
  expect(onPassword).toHaveBeenCalledWith("a@bc", "pw");
});

describe("a refused password sign-in", () => {
  const password = { ...props, waiting: false };
  const describedBy = (field: HTMLElement) => document.getElementById(field.getAttribute("aria-describedby") ?? "")?.textContent;

  it("puts the focus on the password and marks both fields with the error", () => {
    // The fields, disabled while signing in, left the focus on the page body and were never marked invalid.
    const view = render(<SignInScreen {...password} />);
    fireEvent.change(screen.getByLabelText("Email"), { target: { value: "a@bc" } });
    fireEvent.change(screen.getByLabelText("Password"), { target: { value: "pw" } });
    fireEvent.submit(screen.getByLabelText("Email").closest("form")!);
    view.rerender(<SignInScreen {...password} busy />);
    view.rerender(<SignInScreen {...password} error="Email or password is incorrect." />);
    const fields = [screen.getByLabelText("Email"), screen.getByLabelText("Password")];
    expect(document.activeElement).toBe(fields[1]);
    for (const field of fields) {
      expect(field.getAttribute("aria-invalid")).toBe("true");
      expect(describedBy(field)).toBe("Email or password is incorrect.");
    }
  });

  it("leaves the fields alone for an error the form did not cause", () => {
    render(<SignInScreen {...password} error="Your sign-in expired. Log in again." />);
    const email = screen.getByLabelText("Email");
    expect(document.activeElement).toBe(email);
    expect(email.hasAttribute("aria-invalid")).toBe(false);
    expect(screen.getByLabelText("Password").hasAttribute("aria-describedby")).toBe(false);
  });
});
