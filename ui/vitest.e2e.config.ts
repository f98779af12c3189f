import { defineConfig } from "vitest/config";

// End-to-end flows: headless Chromium against quorin-devbridge and the fake platform.
export default defineConfig({
  test: {
    environment: "node",
    include: ["e2e/**/*.e2e.ts"],
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
