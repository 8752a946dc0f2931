// The placeholder view shown until the real front end is built into the program.
export function mount(root) {
  const heading = document.createElement("h1");
  heading.textContent = "Zorbel";
  root.replaceChildren(heading);
  document.documentElement.dataset.ready = "true";
}
