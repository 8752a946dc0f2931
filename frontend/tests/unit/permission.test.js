// The "permission" store's token timing under fake timers: what a page load does with each stored
// record, the 2-minute checks, the refresh in the last 5 minutes, and failed or empty refreshes.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { tokenRefresh } from '@/api/auth.js'
import { CHECK_INTERVAL, REFRESH_WINDOW, TOKEN_LIFE, usePermissionStore } from '@/stores/permission.js'

vi.mock('@/api/auth.js', () => ({ tokenRefresh: vi.fn() }))

const MIN = 60 * 1000
const start = Date.UTC(2026, 0, 5, 8, 0, 0)

// Number of token checks (one log line each) while `ms` pass. (Local storage itself sets timers in
// this simulated browser, so the timer count says nothing about the store's own timer.)
async function checksDuring(ms) {
  const before = console.log.mock.calls.length
  await vi.advanceTimersByTimeAsync(ms)
  return console.log.mock.calls.length - before
}

const stored = () => JSON.parse(localStorage.getItem('loginStore'))
const store = (record) => localStorage.setItem('loginStore', JSON.stringify(record))

beforeEach(() => {
  vi.useFakeTimers({ now: start })
  localStorage.clear()
  setActivePinia(createPinia())
  vi.spyOn(console, 'log').mockImplementation(() => {})
  tokenRefresh.mockReset()
})
afterEach(() => {
  vi.clearAllTimers()
  vi.useRealTimers()
})

describe('page load (getPermission)', () => {
  it('with no key: signed out, no timer, nothing sent', async () => {
    const permission = usePermissionStore()
    await permission.getPermission()
    expect(permission.loginFlag).toBe(0)
    expect(await checksDuring(10 * MIN)).toBe(0)
    expect(tokenRefresh).not.toHaveBeenCalled()
  })

  it('with an expired token: the key is removed and the flag stays 0', async () => {
    store({ expired: start - 1, token: 'old' })
    const permission = usePermissionStore()
    await permission.getPermission()
    expect(permission.loginFlag).toBe(0)
    expect(localStorage.getItem('loginStore')).toBeNull()
    expect(permission.loginInfo).toEqual({ expired: 0, token: '' })
    expect(tokenRefresh).not.toHaveBeenCalled()
  })

  it('inside the refresh window: completes only after the refresh, storing a fresh 30-minute token', async () => {
    store({ expired: start + REFRESH_WINDOW, token: 'held' })
    let answer
    tokenRefresh.mockReturnValue(new Promise((resolve) => (answer = resolve)))
    const permission = usePermissionStore()
    let done = false
    const loading = permission.getPermission().then(() => (done = true))
    await vi.advanceTimersByTimeAsync(0)
    expect(done).toBe(false)
    answer({ token: 'fresh' })
    await loading
    expect(stored()).toEqual({ expired: start + TOKEN_LIFE, token: 'fresh' })
    expect(permission.loginFlag).toBe(1)
    expect(permission.getCacheToken()).toBe('fresh')
    expect(await checksDuring(CHECK_INTERVAL)).toBe(1)
  })

  it('with more time left: checks every 2 minutes and refreshes in the last 5', async () => {
    store({ expired: start + 12 * MIN, token: 'held' })
    tokenRefresh.mockResolvedValue({ token: 'fresh' })
    const permission = usePermissionStore()
    await permission.getPermission()
    expect(tokenRefresh).not.toHaveBeenCalled()
    // Checks at 2, 4 and 6 minutes leave 10, 8 and 6 minutes: no refresh yet.
    await vi.advanceTimersByTimeAsync(3 * CHECK_INTERVAL)
    expect(tokenRefresh).not.toHaveBeenCalled()
    // The check at 8 minutes finds 4 minutes left.
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL)
    expect(tokenRefresh).toHaveBeenCalledTimes(1)
    expect(stored()).toEqual({ expired: start + 8 * MIN + TOKEN_LIFE, token: 'fresh' })
  })

  it('logs each check with the UTC clock of now and of the expiry', async () => {
    store({ expired: start + 12 * MIN + 5000, token: 'held' })
    await usePermissionStore().getPermission()
    expect(console.log).toHaveBeenCalledWith('检查 token 时间： 08:00:00， token 过期时间：08:12:05')
  })
})

describe('setPermission', () => {
  it('stores the token for 30 minutes and refreshes it 26 minutes later', async () => {
    tokenRefresh.mockResolvedValue({ token: 'second' })
    const permission = usePermissionStore()
    await permission.setPermission({ token: 'first' })
    expect(stored()).toEqual({ expired: start + TOKEN_LIFE, token: 'first' })
    await vi.advanceTimersByTimeAsync(26 * MIN - 1)
    expect(tokenRefresh).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    expect(tokenRefresh).toHaveBeenCalledTimes(1)
    expect(stored().token).toBe('second')
  })

  it('with an empty token signs out', async () => {
    store({ expired: start + 20 * MIN, token: 'held' })
    const permission = usePermissionStore()
    await permission.getPermission()
    await permission.setPermission({ token: '' })
    expect(permission.loginFlag).toBe(0)
    expect(localStorage.getItem('loginStore')).toBeNull()
  })
})

describe('refreshes that bring no token', () => {
  it('a failed refresh at load rejects, keeps the token and tries again until the expiry signs out', async () => {
    store({ expired: start + 5 * MIN, token: 'held' })
    tokenRefresh.mockRejectedValue(new Error('Network Request Exception'))
    const permission = usePermissionStore()
    await expect(permission.getPermission()).rejects.toThrow('Network Request Exception')
    expect(stored()).toEqual({ expired: start + 5 * MIN, token: 'held' })
    vi.spyOn(console, 'error').mockImplementation(() => {})
    // Retries at 2 and 4 minutes, then the check at the expiry signs out.
    await vi.advanceTimersByTimeAsync(4 * MIN)
    expect(tokenRefresh).toHaveBeenCalledTimes(3)
    expect(permission.loginFlag).toBe(1)
    await vi.advanceTimersByTimeAsync(1 * MIN)
    expect(permission.loginFlag).toBe(0)
    expect(localStorage.getItem('loginStore')).toBeNull()
    expect(await checksDuring(10 * MIN)).toBe(0)
    // The timer's failures were logged, not left unhandled.
    expect(console.error).toHaveBeenCalledWith('token check', expect.any(Error))
  })

  it('a reply without a token keeps the token and checks again', async () => {
    store({ expired: start + 3 * MIN, token: 'held' })
    tokenRefresh.mockResolvedValue({ status: 0 })
    const permission = usePermissionStore()
    await permission.getPermission()
    expect(stored()).toEqual({ expired: start + 3 * MIN, token: 'held' })
    expect(await checksDuring(2 * MIN)).toBe(1)
    expect(tokenRefresh).toHaveBeenCalledTimes(2)
    await vi.advanceTimersByTimeAsync(1 * MIN)
    expect(localStorage.getItem('loginStore')).toBeNull()
  })

  it('only one refresh runs at a time', async () => {
    store({ expired: start + 4 * MIN, token: 'held' })
    let answer
    tokenRefresh.mockReturnValue(new Promise((resolve) => (answer = resolve)))
    const permission = usePermissionStore()
    const first = permission.getPermission()
    const second = permission.getPermission()
    answer({ token: 'fresh' })
    await Promise.all([first, second])
    expect(tokenRefresh).toHaveBeenCalledTimes(1)
  })
})

describe('a malformed "loginStore"', () => {
  it.each([
    ['not JSON', '{"expired": 1, "tok'],
    ['a list', '[1, 2]'],
    ['a number', '42'],
    ['a token that is no text', JSON.stringify({ expired: start + 20 * MIN, token: 7 })],
    ['an expiry that is no number', JSON.stringify({ expired: 'soon', token: 'held' })],
    ['a missing expiry', JSON.stringify({ token: 'held' })],
    ['a missing token', JSON.stringify({ expired: start + 20 * MIN })],
  ])('%s: discarded with one warning, signed out', async (_, text) => {
    localStorage.setItem('loginStore', text)
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const permission = usePermissionStore()
    await permission.getPermission()
    expect(warn).toHaveBeenCalledTimes(1)
    expect(warn.mock.calls[0][0]).toMatch(/^Discarding the stored "loginStore": /)
    expect(permission.loginFlag).toBe(0)
    expect(localStorage.getItem('loginStore')).toBeNull()
    expect(await checksDuring(10 * MIN)).toBe(0)
  })
})
