import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";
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
