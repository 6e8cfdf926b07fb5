// Proves the whole path page -> bridge -> command dispatch -> job -> reply: an inspection without
// a path must come back rejected with the argument message, and a command outside the allowed set
// must be refused by the window.
const status = document.getElementById("status");
const probe = document.getElementById("probe");

function show(ok, text) {
  status.textContent = text;
  probe.className = "probe " + (ok ? "ok" : "bad");
}

async function settle(promise) {
  try {
    return { resolved: true, value: await promise };
  } catch (error) {
    return { resolved: false, value: error };
  }
}

async function main() {
  const shell = window.__PICTARO__;
  if (!shell || shell.present !== true) {
    show(false, "Not running inside the Pictaro Pro window.");
    return;
  }
  const inspected = await settle(shell.invoke("inspect_image", {}));
  const refused = await settle(shell.invoke("read_file", { path: "/etc/passwd" }));
  const expected =
    "invalid args `path` for command `inspect_image`: command inspect_image missing required key path";
  const ok = !inspected.resolved && inspected.value === expected && !refused.resolved;
  show(ok, "inspect_image: " + JSON.stringify(inspected.value) + "\nread_file: " + JSON.stringify(refused.value));
}

main();
