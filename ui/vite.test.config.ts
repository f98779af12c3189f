import { pagesConfig } from "./vite.pages";

// Pages only the tests load (the bridge probe), for the test asset table; the app never
// ships them.
export default pagesConfig("dist-test", { probe: "probe.html" });
