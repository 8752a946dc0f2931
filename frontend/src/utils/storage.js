// The local-storage key-value layer: each value is stored as JSON text under its key, and the
// sign-in record "loginStore" {"expired": <ms since the epoch>, "token": <token>} on top of it.

export const LOGIN_STORE_KEY = 'loginStore'

// The stored value of `key`: parsed JSON, the text itself when it is not JSON, null when absent.
export function getItem(key) {
  const text = window.localStorage.getItem(key)
  if (text === null) return null
  try {
    return JSON.parse(text)
  } catch {
    return text
  }
}

export function setItem(key, value) {
  window.localStorage.setItem(key, JSON.stringify(value))
}

export function removeItem(key) {
  window.localStorage.removeItem(key)
}

// The "loginStore" record; an empty record when the key is absent.
export function getToken() {
  const value = getItem(LOGIN_STORE_KEY)
  return value === null ? {} : value
}

export function setToken(record) {
  setItem(LOGIN_STORE_KEY, record)
}

export function resetToken() {
  removeItem(LOGIN_STORE_KEY)
}

// A plain record (not null, not a list).
export function isRecord(value) {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

// Warns once that the stored value under `key` was not usable, and removes it.
export function discardStored(key, why) {
  console.warn(`Discarding the stored "${key}": ${why}`)
  removeItem(key)
}
