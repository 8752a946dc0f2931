// The front end inside the desktop shell, with a stand-in for the shell's page API injected before
// the page's scripts: the marker flag, the command bridge and the OS facts. The stand-in answers the
// granted commands and, for the HTTP plugin, either answers the account request or refuses it as the
// shell's HTTP scope does.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { appState, launch, mounted, noProblems, openPage, origin } from './browser.js'

let chromium
beforeAll(async () => (chromium = await launch()))
afterAll(async () => chromium?.close())

// Runs in the page: `refuse` makes "plugin:http|fetch" fail with the scope's text.
function standInShell({ refuse }) {
  const calls = []
  const reply = new TextEncoder().encode('{"token":"fresh"}')
  const commands = {
    'plugin:app|version': () => '2.12.0',
    'plugin:app-func|get_mac_address': () => '0A:1B:2C:3D:4E:5F',
    'plugin:http|fetch': ({ clientConfig }) => {
      if (refuse) throw `url not allowed on the configured scope: ${clientConfig.url}`
      return 41
    },
    'plugin:http|fetch_send': () => ({
      status: 200,
      statusText: 'OK',
      url: 'answered',
      headers: [['content-type', 'application/json']],
      rid: 42,
    }),
    'plugin:http|fetch_read_body': () => reply.buffer,
    'plugin:shell|open': () => null,
  }
  Object.defineProperty(window, '__ZORBEL_SHELL__', { value: true })
  Object.defineProperty(window, '__ZORBEL_OS_FACTS__', { value: Object.freeze({ platform: 'windows' }) })
  Object.defineProperty(window, '__ZORBEL_SHELL_CALLS__', { value: calls })
  Object.defineProperty(window, '__ZORBEL_IPC__', {
    value: Object.freeze({
      invoke(command, args) {
        calls.push([command, args ?? null])
        return new Promise((resolve, reject) => {
          setTimeout(() => {
            const handler = commands[command]
            if (!handler) return reject(`Command ${command} not allowed by ACL`)
            try {
              resolve(handler(args))
            } catch (error) {
              reject(error)
            }
          }, 5)
        })
      },
    }),
  })
}

async function openInShell(path, { refuse = false, loginStore } = {}) {
  const tab = await openPage(chromium.browser, { initScripts: [{ fn: standInShell, arg: { refuse } }] })
  await tab.page.goto(`${origin}/document/policy`)
  await tab.page.evaluate((record) => {
    localStorage.clear()
    if (record) localStorage.setItem('loginStore', JSON.stringify(record))
  }, loginStore)
  await tab.page.goto(origin + path)
  await mounted(tab.page)
  await tab.page.waitForFunction(
    () => document.getElementById('app').__vue_app__.config.globalProperties.$pinia._s.get('windowInfo').appVersion,
  )
  return tab
}

const shellCalls = (page) => page.evaluate(() => window.__ZORBEL_SHELL_CALLS__)

describe('inside the desktop shell', () => {
  it('reads the MAC address, the platform and the version through the page API', async () => {
    const tab = await openInShell('/document/policy')
    const { windowInfo } = await appState(tab.page)
    expect(windowInfo).toEqual({
      baseEnvInfo: { isPackage: false, platform: 'Desktop-Windows', macAddress: '0A:1B:2C:3D:4E:5F', arch: '' },
      appVersion: '2.12.0',
    })
    expect((await shellCalls(tab.page)).map(([command]) => command).sort()).toEqual([
      'plugin:app-func|get_mac_address',
      'plugin:app|version',
    ])
    expect(await tab.problems()).toEqual(noProblems)
    await tab.close()
  })

  it('the landing page gives way to "JDV2", which the router refuses: the view stays empty, nothing is left unhandled', async () => {
    const tab = await openInShell('/')
    const state = await appState(tab.page)
    expect(state.rendered).toBe(false)
    expect(await tab.problems()).toEqual(noProblems)
    await tab.close()
  })

  it('sends the account request through the HTTP plugin\'s four-step exchange', async () => {
    const tab = await openInShell('/document/policy', { loginStore: { expired: Date.now() + 60000, token: 'old' } })
    await tab.page.waitForFunction(() => JSON.parse(localStorage.getItem('loginStore') ?? '{}').token === 'fresh')
    const http = (await shellCalls(tab.page)).filter(([command]) => command.startsWith('plugin:http|'))
    expect(http.map(([command]) => command)).toEqual(['plugin:http|fetch', 'plugin:http|fetch_send', 'plugin:http|fetch_read_body'])
    const { clientConfig } = http[0][1]
    expect(clientConfig).toMatchObject({ method: 'POST', url: `${origin}/v2/auth/login/refresh-token`, data: null })
    expect(clientConfig.headers.map(([name]) => name)).toEqual(['Authorization', 'Mac-Address'])
    expect(http[1][1]).toEqual({ rid: 41 })
    expect(http[2][1]).toEqual({ rid: 42 })
    // Nothing went to the network: the shell's plugin is the transport.
    expect(tab.api).toEqual([])
    expect(await tab.problems()).toEqual(noProblems)
    await tab.close()
  })

  it('an account request outside the HTTP scope rejects with the scope\'s text before any response interceptor', async () => {
    const held = { expired: Date.now() + 60000, token: 'old' }
    const tab = await openInShell('/login', { refuse: true, loginStore: held })
    expect((await appState(tab.page)).route.name).toBe('login-signin-cn')
    const errors = tab.lines.filter((line) => line.startsWith('error:'))
    expect(errors).toEqual([`error: getPermission url not allowed on the configured scope: ${origin}/v2/auth/login/refresh-token`])
    expect(JSON.parse(await tab.page.evaluate(() => localStorage.getItem('loginStore')))).toEqual(held)
    expect(await tab.problems()).toEqual(noProblems)
    await tab.close()
  })
})
