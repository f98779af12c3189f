// The window event that opens the offline sample from any screen.
export const SAMPLE_OPEN = "quorin-sample-open";

export function openSample(): void {
  window.dispatchEvent(new Event(SAMPLE_OPEN));
}
