// The page's environment: platform values from real user-agent strings and from the shell's OS names,
// and what start-up stores in "windowInfo" inside the shell and in a browser.
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { initSystemEnv, shellPlatformFor, webPlatformFor } from '@/utils/env.js'
import { useAppInfoStore } from '@/stores/windowInfo.js'
import { standInShell } from './shellStandIn.js'

beforeEach(() => setActivePinia(createPinia()))

describe('browser platform from the user agent', () => {
  it.each([
    [
      'Chrome on Windows 10',
      'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0.0.0 Safari/537.36',
      'Web-Windows',
    ],
    [
      'Edge on Windows 11',
      'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/125.0.0.0 Safari/537.36 Edg/125.0.2535.92',
      'Web-Windows',
    ],
    ['Firefox on Windows 7', 'Mozilla/5.0 (Windows NT 6.1; WOW64; rv:115.0) Gecko/20100101 Firefox/115.0', 'Web-Windows'],
    [
      'Safari on macOS',
      'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 Safari/605.1.15',
      'Web-Mac',
    ],
    [
      'Chrome on macOS',
      'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0.0.0 Safari/537.36',
      'Web-Mac',
    ],
    [
      'Chromium on Linux',
      'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0.0.0 Safari/537.36',
      'Web',
    ],
    [
      'Safari on iPhone',
      'Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 Mobile/15E148 Safari/604.1',
      'Web',
    ],
    [
      'Chrome on Android',
      'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0.6478.71 Mobile Safari/537.36',
      'Web',
    ],
    [
      'WebKitGTK on Linux',
      'Mozilla/5.0 (X11; Ubuntu; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15',
      'Web',
    ],
    ['empty', '', 'Web'],
  ])('%s', (_, userAgent, platform) => {
    expect(webPlatformFor(userAgent)).toBe(platform)
  })
})

describe('shell platform from the OS name', () => {
  it.each([
    ['windows', 'Desktop-Windows'],
    ['macos', 'Desktop-Mac'],
    ['linux', 'Desktop'],
    ['ios', 'Desktop'],
    ['Windows', 'Desktop'],
  ])('%s -> %s', (name, platform) => {
    expect(shellPlatformFor(name)).toBe(platform)
  })
})

describe('initSystemEnv', () => {
  it('inside the shell stores the MAC address, the platform and the version', async () => {
    const calls = standInShell({
      'plugin:app-func|get_mac_address': () => '0A:1B:2C:3D:4E:5F',
      'plugin:app|version': () => '2.12.0',
    })
    await initSystemEnv()
    const info = useAppInfoStore()
    expect(info.baseEnvInfo).toEqual({ isPackage: false, platform: 'Desktop-Windows', macAddress: '0A:1B:2C:3D:4E:5F', arch: '' })
    expect(info.appVersion).toBe('2.12.0')
    expect(calls.map(([c]) => c).sort()).toEqual(['plugin:app-func|get_mac_address', 'plugin:app|version'])
  })

  it('a failed MAC command alone leaves the address empty and sets the rest', async () => {
    standInShell({ 'plugin:app|version': () => '2.12.0' }, 'macos')
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    await initSystemEnv()
    const info = useAppInfoStore()
    expect(error).toHaveBeenCalledWith('Failed to get MAC address:', 'Command plugin:app-func|get_mac_address not found')
    expect(info.baseEnvInfo.macAddress).toBe('')
    expect(info.baseEnvInfo.platform).toBe('Desktop-Mac')
    expect(info.appVersion).toBe('2.12.0')
  })

  it.each([
    ['the version command fails', { 'plugin:app-func|get_mac_address': () => 'AA:AA:AA:AA:AA:AA' }, 'windows'],
    [
      'the OS name cannot be read',
      { 'plugin:app-func|get_mac_address': () => 'AA:AA:AA:AA:AA:AA', 'plugin:app|version': () => '2.12.0' },
      null,
    ],
  ])('when %s, nothing is set, the MAC address included', async (_, commands, osName) => {
    standInShell(commands, osName)
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    await initSystemEnv()
    const info = useAppInfoStore()
    expect(error).toHaveBeenCalledWith('initSystemEnv', expect.anything())
    expect(info.baseEnvInfo).toEqual({ isPackage: false, platform: 'Web', macAddress: '', arch: '' })
    expect(info.appVersion).toBe('')
  })

  it('in a browser: no MAC address, version "1.0.0", a browser platform', async () => {
    await initSystemEnv()
    const info = useAppInfoStore()
    expect(info.baseEnvInfo.macAddress).toBe('')
    expect(info.appVersion).toBe('1.0.0')
    expect(['Web', 'Web-Mac', 'Web-Windows']).toContain(info.baseEnvInfo.platform)
  })
})

describe('store "windowInfo"', () => {
  it('setPlatform takes only the six platform values', () => {
    const info = useAppInfoStore()
    info.setPlatform('Desktop-Mac')
    info.setPlatform('Web-Linux')
    info.setPlatform('desktop')
    expect(info.baseEnvInfo.platform).toBe('Desktop-Mac')
  })
})
