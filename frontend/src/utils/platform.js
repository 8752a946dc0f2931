// Platform values: where the page runs. Pages treat a value that contains "Web" as a browser.

// The word that names the desktop shell in platform values; it never contains "Web".
export const SHELL_WORD = 'Desktop'

export const PLATFORMS = Object.freeze([
  'Web',
  'Web-Mac',
  'Web-Windows',
  SHELL_WORD,
  `${SHELL_WORD}-Mac`,
  `${SHELL_WORD}-Windows`,
])

export function isWebPlatform(platform) {
  return platform.includes('Web')
}
