// The window benchmark's large file, made by the same rule as the one it writes into the
// session's workspace, and its test for the file's text being painted.
export const FILE_NAME = "lines5000.ts";
export const FIRST_LINE = "export const value0: number";
export const FILE_TEXT = Array.from(
  { length: 5000 },
  (_, i) => `export const value${i}: number = compute(${i}, "line");\n`,
).join("");

// Calls `painted` with the page's time once the editor's view lines show `firstLine`,
// in the frame after the one that holds them (the one that painted them). Answers the
// function that stops watching.
export function watchPainted(firstLine: string, painted: (at: number) => void): () => void {
  let frame = 0;
  const shown = () => {
    const lines = document.querySelector(".monaco-editor .view-lines");
    return !!lines && (lines.textContent ?? "").replace(/\u00a0/g, " ").includes(firstLine);
  };
  const watch = () => {
    frame = shown() ? requestAnimationFrame(() => painted(performance.now())) : requestAnimationFrame(watch);
  };
  frame = requestAnimationFrame(watch);
  return () => cancelAnimationFrame(frame);
}
