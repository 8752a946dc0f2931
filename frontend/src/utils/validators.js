// Input validators of the account pages.

// A local part of letters, digits, "_" and "-" (no dots, no "+"), "@", then two or more
// dot-separated labels of the same characters.
export function isValidEmail(text) {
  return /^[a-zA-Z0-9_-]+@[a-zA-Z0-9_-]+(\.[a-zA-Z0-9_-]+)+$/.test(text)
}

// A mainland China mobile number: eleven digits, "1" then 3 to 9.
export function isValidPhone(text) {
  return /^1[3-9][0-9]{9}$/.test(text)
}
