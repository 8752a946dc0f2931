// The desktop shell as the page sees it: the marker flag the shell defines in every page it hosts, its
// command bridge, and the operating-system facts its OS plugin publishes.

// True inside the desktop shell, false in an ordinary browser. Asked at each call site.
export function isShell() {
  return typeof window !== 'undefined' && window.__ZORBEL_SHELL__ === true
}

// Calls a native command ("plugin:<plugin>|<command>") with named arguments; resolves with its JSON
// result, rejects with its error text.
export function invoke(command, args) {
  return window.__ZORBEL_IPC__.invoke(command, args)
}

// The operating system's name as the shell's OS plugin publishes it ("windows", "macos", "linux", ...).
// Throws when the shell published none.
export function shellOsName() {
  const name = window.__ZORBEL_OS_FACTS__?.platform
  if (typeof name !== 'string') throw new Error('the operating system name is not available')
  return name
}
