// The style sheets of every screen past sign-in, in their cascade order. Each screen
// that loads on its own imports this module, so the sheets come with the first of them,
// once, after the shared styles.css, and the sign-in screen never holds them.
import "../projects.css";
import "../authored.css";
import "../tasks.css";
import "../reports.css";
import "../workbench.css";
