// What the front end keeps in local storage across sign-in, refresh and sign-out, with the account
// API answered by the test on the page's own origin.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { appState, launch, mounted, noProblems, openPage, origin } from './browser.js'

let chromium
beforeAll(async () => (chromium = await launch()))
afterAll(async () => chromium?.close())

const storage = (page) => page.evaluate(() => Object.fromEntries(Object.entries(localStorage)))
const store = (page, id, action, ...args) =>
  page.evaluate(
    ([id, action, args]) =>
      Promise.resolve(document.getElementById('app').__vue_app__.config.globalProperties.$pinia._s.get(id)[action](...args)).then(
        (value) => ({ value }),
        (error) => ({ error: String(error?.message ?? error) }),
      ),
    [id, action, args],
  )

// Loads `path` once with `items` in local storage.
async function loadWith(tab, path, items) {
  await tab.page.goto(`${origin}/document/policy`)
  await tab.page.evaluate((items) => {
    localStorage.clear()
    for (const [key, value] of Object.entries(items)) localStorage.setItem(key, value)
  }, items)
  await tab.page.goto(origin + path)
  await mounted(tab.page)
}

describe('sign-in state in local storage', () => {
  it('"loginToken" holds {"token"}: stored by sign-in, read back on load, emptied by the sign-in layout', async () => {
    const tab = await openPage(chromium.browser)
    await loadWith(tab, '/document/policy', {})
    expect(await storage(tab.page)).toEqual({})
    await store(tab.page, 'loginToken', 'setLoginToken', 'tok-A')
    await tab.page.waitForFunction(() => localStorage.getItem('loginToken') === '{"token":"tok-A"}')
    await tab.page.reload()
    await mounted(tab.page)
    expect(await store(tab.page, 'loginToken', 'getLoginToken')).toEqual({ value: 'tok-A' })
    // Opening any sign-in page signs out of this front end.
    await tab.page.goto(`${origin}/login`)
    await mounted(tab.page)
    await tab.page.waitForFunction(() => localStorage.getItem('loginToken') === '{"token":""}')
    expect(await storage(tab.page)).toEqual({ loginToken: '{"token":""}' })
    expect(await tab.problems()).toEqual(noProblems)
    await tab.close()
  })

  it('a "loginStore" near its end is refreshed before the application mounts', async () => {
    const tab = await openPage(chromium.browser)
    let mountedBeforeAnswer
    tab.answerApi(async () => {
      await tab.page.waitForTimeout(300)
      mountedBeforeAnswer = await tab.page.evaluate(() => Boolean(document.getElementById('app').__vue_app__))
      return { body: { token: 'fresh' } }
    })
    const expired = Date.now() + 60000
    await loadWith(tab, '/document/policy', {
      loginToken: '{"token":"tok-A"}',
      loginStore: JSON.stringify({ expired, token: 'old' }),
    })
    expect(mountedBeforeAnswer).toBe(false)
    const [request] = tab.api
    expect(request.method).toBe('POST')
    expect(request.url).toBe(`${origin}/v2/auth/login/refresh-token`)
    expect(request.headers).toMatchObject({ authorization: 'tok-A', 'mac-address': '' })
    expect(request.headers['content-type']).toBeUndefined()
    expect(request.body).toBeNull()
    const { loginStore, loginToken } = await storage(tab.page)
    const record = JSON.parse(loginStore)
    expect(Object.keys(record)).toEqual(['expired', 'token'])
    expect(record.token).toBe('fresh')
    expect(record.expired - Date.now()).toBeGreaterThan(29 * 60000)
    expect(loginToken).toBe('{"token":"tok-A"}')
    expect(await tab.problems()).toEqual(noProblems)
    await tab.close()
  })

  it('a failed refresh at load still mounts the application and keeps the token', async () => {
    const tab = await openPage(chromium.browser)
    tab.answerApi(() => ({ status: 500, body: { status: 1 } }))
    const held = JSON.stringify({ expired: Date.now() + 60000, token: 'old' })
    await loadWith(tab, '/document/policy', { loginStore: held })
    expect((await appState(tab.page)).rendered).toBe(true)
    expect(await storage(tab.page)).toEqual({ loginStore: held })
    expect(tab.lines).toContain('error: Server error - try again later or contact support?')
    expect(tab.lines.filter((line) => line.startsWith('error: getPermission Error: Network Request Exception'))).toHaveLength(1)
    expect(await tab.problems()).toEqual(noProblems)
    await tab.close()
  })

  it('HTTP 401 removes "loginStore" and keeps "loginToken"; body status 445 empties the token and shows sign-in', async () => {
    const tab = await openPage(chromium.browser)
    tab.answerApi(() => ({ body: { token: 'fresh' } }))
    await loadWith(tab, '/document/policy', {
      loginToken: '{"token":"tok-A"}',
      loginStore: JSON.stringify({ expired: Date.now() + 60000, token: 'old' }),
    })
    tab.answerApi(() => ({ status: 401, body: { status: 401 } }))
    expect(await store(tab.page, 'loginToken', 'refreshToken')).toEqual({ error: 'Network Request Exception' })
    expect(await storage(tab.page)).toEqual({ loginToken: '{"token":"tok-A"}' })
    expect(tab.lines).toContain('error: Unauthorized access - perhaps redirect to login?')

    tab.answerApi(() => ({ body: { status: 445, message: 'signed out elsewhere' } }))
    expect(await store(tab.page, 'loginToken', 'refreshToken')).toEqual({ value: undefined })
    await tab.page.waitForFunction(() => localStorage.getItem('loginToken') === '{"token":""}')
    await tab.page.waitForURL(`${origin}/login/signin-cn`)
    expect((await appState(tab.page)).route.name).toBe('login-signin-cn')
    expect(await tab.problems()).toEqual(noProblems)
    await tab.close()
  })

  it('malformed stored records are discarded with one warning each; the page mounts signed out', async () => {
    const tab = await openPage(chromium.browser)
    await loadWith(tab, '/document/policy', { loginToken: '{"token":', loginStore: '[1,2]' })
    expect((await appState(tab.page)).rendered).toBe(true)
    expect(tab.lines.filter((line) => line.startsWith('warning:'))).toEqual([
      'warning: Discarding the stored "loginStore": not a record',
      'warning: Discarding the stored "loginToken": not JSON',
    ])
    expect(await storage(tab.page)).toEqual({})
    expect(tab.api).toEqual([])
    expect(await tab.problems()).toEqual(noProblems)
    await tab.close()
  })
})
