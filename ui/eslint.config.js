import js from "@eslint/js";
import globals from "globals";
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";

// Only src/bridge/ talks to the native side: the message handler, the dev bridge's
// HTTP routes and the bridge's internals are off limits everywhere else.
const bridgeOnly = {
  "no-restricted-properties": [
    "error",
    { object: "window", property: "webkit", message: "Use the bridge module." },
    { object: "globalThis", property: "webkit", message: "Use the bridge module." },
  ],
  "no-restricted-globals": [
    "error",
    { name: "webkit", message: "Use the bridge module." },
    { name: "fetch", message: "The interface reaches the network only through the bridge." },
    { name: "EventSource", message: "App events come through the bridge." },
  ],
  "no-restricted-imports": [
    "error",
    {
      patterns: [
        {
          group: ["**/bridge/*", "!**/bridge/index"],
          message: "Import from the bridge module itself, not its internals.",
        },
      ],
    },
  ],
};

export default tseslint.config(
  { ignores: ["dist", "dist-test", "node_modules"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ["src/**/*.{ts,tsx}"],
    languageOptions: { globals: globals.browser },
    plugins: { "react-hooks": reactHooks },
    rules: {
      ...reactHooks.configs.recommended.rules,
      "@typescript-eslint/consistent-type-imports": "error",
      "@typescript-eslint/no-explicit-any": "error",
      ...bridgeOnly,
    },
  },
  {
    files: ["src/bridge/**/*.{ts,tsx}"],
    rules: {
      "no-restricted-properties": "off",
      "no-restricted-globals": "off",
      "no-restricted-imports": "off",
    },
  },
  {
    files: ["e2e/**/*.ts", "*.config.{ts,js}"],
    languageOptions: { globals: globals.node },
  },
);
