import { render } from "preact";
import { connectToShell } from "./shell/client";
import { Workspace } from "./state/workspace";
import { App } from "./views/App";
import "./styles/index.css";

const root = document.getElementById("root");
if (root !== null) {
  const ws = new Workspace(connectToShell());
  void ws.start();
  render(<App ws={ws} />, root);
}
