// The environment of the running page: MAC address, platform value and version, read through the
// desktop shell's commands or, in a browser, from browser means and fixed substitutes.
import { UAParser } from 'ua-parser-js'
import { invoke, isShell, shellOsName } from './shell.js'
import { SHELL_WORD } from './platform.js'
import { useAppInfoStore } from '@/stores/windowInfo.js'

// The version a browser reports, where no program version exists.
export const BROWSER_VERSION = '1.0.0'

export async function getMacAddress() {
  if (!isShell()) return ''
  try {
    return await invoke('plugin:app-func|get_mac_address')
  } catch (error) {
    console.error('Failed to get MAC address:', error)
    return ''
  }
}

// The shell's platform value for an OS name of its OS plugin.
export function shellPlatformFor(osName) {
  if (osName === 'macos') return `${SHELL_WORD}-Mac`
  if (osName === 'windows') return `${SHELL_WORD}-Windows`
  return SHELL_WORD
}

export function getShellPlatform() {
  return shellPlatformFor(shellOsName())
}

// The browser's platform value for a user-agent string.
export function webPlatformFor(userAgent) {
  const os = new UAParser(userAgent).getOS().name
  if (os === 'Mac OS') return 'Web-Mac'
  if (os === 'Windows') return 'Web-Windows'
  return 'Web'
}

export function getWebPlatform() {
  return webPlatformFor(navigator.userAgent)
}

export async function getPlatform() {
  return isShell() ? getShellPlatform() : getWebPlatform()
}

export async function getAPPVersion() {
  return isShell() ? invoke('plugin:app|version') : BROWSER_VERSION
}

// Fills the "windowInfo" store. A failure leaves every field as it was; only a failed MAC command alone
// does not count as one (it yields the empty text).
export async function initSystemEnv() {
  const appInfo = useAppInfoStore()
  try {
    const [mac, platform, version] = await Promise.all([getMacAddress(), getPlatform(), getAPPVersion()])
    appInfo.setPackageStatus(false)
    appInfo.setMACAddress(mac)
    appInfo.setPlatform(platform)
    appInfo.setAppVersion(version)
  } catch (error) {
    console.error('initSystemEnv', error)
  }
}
