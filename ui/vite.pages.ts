import { defineConfig, type UserConfig } from "vite";
import react from "@vitejs/plugin-react";

// One build of the interface: the pages `input` names, written to `outDir`. The app's
// pages and the pages only tests load are built apart, so that each asset table holds
// its own pages' files and the app's policy hashes only the app's scripts.
export function pagesConfig(outDir: string, input: Record<string, string>): UserConfig {
  return defineConfig({
    plugins: [react()],
    base: "/",
    // The development address of the app context.
    server: { host: "127.0.0.1", port: 1420, strictPort: true },
    build: {
      outDir,
      emptyOutDir: true,
      target: "es2022",
      // The window's WebKit and the tests' Chromium: Lightning CSS writes the prefixed
      // forms WebKit still reads (backdrop-filter) beside the standard ones. Prefixed
      // pairs are never hand-written: the minifier keeps only the last of the two.
      cssTarget: ["chrome120", "safari16.4"],
      // Every file stays a file of the asset table; nothing is inlined.
      assetsInlineLimit: 0,
      modulePreload: { polyfill: false },
      chunkSizeWarningLimit: 8192,
      rollupOptions: { input },
    },
    worker: { format: "es" },
  });
}
