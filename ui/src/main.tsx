import { render } from "preact";
import { connectToShell } from "./shell/client";
import { Workspace } from "./state/workspace";
import { App } from "./views/App";
import "./styles.css";

const root = document.getElementById("root");
if (root !== null) render(<App ws={new Workspace(connectToShell())} />, root);
