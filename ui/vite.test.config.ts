import { pagesConfig } from "./vite.pages.ts";

// Pages only the tests and benchmarks load (the bridge probe, the code editor on a
// large file), for the test asset table; the app never ships them.
export default pagesConfig("dist-test", { probe: "probe.html", editor: "editor.html" });
