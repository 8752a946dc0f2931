// The origins the front end talks to, fixed at build time. The native build passes the values of its
// CMake cache variables in the environment (scripts/lib/frontend.sh); the fallbacks are the same
// defaults as there, for a build of the front end on its own.
const defaults = {
  ZORBEL_ACCOUNT_API_ORIGIN: 'https://account.zorbel.com',
  ZORBEL_WEB_ORIGIN: 'https://app.zorbel.com',
  ZORBEL_SIBLING_WEB_ORIGIN: 'https://app.quillet.com',
  ZORBEL_SIBLING_API_ORIGIN: 'https://api.quillet.com',
}

// The value of each variable as a `define` entry named `__<VARIABLE>__`.
export function buildOrigins(env) {
  const out = {}
  for (const [name, fallback] of Object.entries(defaults)) {
    const value = env[name] || fallback
    if (!/^https?:\/\/[^/?#\s]+$/.test(value)) throw new Error(`${name}: not an origin: ${value}`)
    out[`__${name}__`] = JSON.stringify(value)
  }
  return out
}
