import { pagesConfig } from "./vite.pages.ts";

// The app's own pages: what the app's asset table ships.
export default pagesConfig("dist", { index: "index.html" });
