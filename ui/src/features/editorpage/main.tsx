// The bundled code editor in a page of its own, with the workbench's editor set-up and
// nothing of its screen, showing a 5,000-line file: the floor the window benchmark holds
// the workbench's opening of the same file against.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { EditorPage } from "./EditorPage";
import "../../shared/monacoSetup";
import "../../styles.css";
import "./editorPage.css";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <EditorPage />
  </StrictMode>,
);
