// The ten account API functions: method, URL, headers and body bytes of each request, through the
// browser's fetch and through the desktop shell's HTTP plugin.
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { standInShell } from './shellStandIn.js'

// The account API origin of this build (the default, or the test build's loopback origin).
let base

// [function, argument (members in a shuffled order), method, path, body text or null]
const endpoints = [
  ['getPhoneVerifyCode', { captcha_answer: '123456', phone: '13812345678', captcha_id: 'c1' }, 'POST',
    '/v2/auth/verify-codes/phone', '{"phone":"13812345678","captcha_id":"c1","captcha_answer":"123456"}'],
  ['tokenRefresh', undefined, 'POST', '/v2/auth/login/refresh-token', null],
  ['phoneLogin', { phone: '13812345678', verify_code: '4321' }, 'POST', '/v2/auth/login/using-phone',
    '{"verify_code":"4321","phone":"13812345678"}'],
  ['emailPasswordLogin', { password: 'pw', captcha_answer: '654321', login_id: 'ada@example.com', captcha_id: 'c2' },
    'POST', '/v2/auth/login/using-password',
    '{"login_id":"ada@example.com","password":"pw","captcha_id":"c2","captcha_answer":"654321"}'],
  ['emailPasswordReset', { password: 'new', email: 'ada@example.com', verify_code: '111111' }, 'POST',
    '/v2/auth/password-reset/using-email', '{"email":"ada@example.com","verify_code":"111111","password":"new"}'],
  ['emailSignup', { email: 'ada@example.com', verify_code: '222222', password_confirm: 'pw', password: 'pw' }, 'POST',
    '/v2/auth/signup/using-email',
    '{"password":"pw","password_confirm":"pw","verify_code":"222222","email":"ada@example.com"}'],
  ['emailExist', { email: 'ada@example.com' }, 'POST', '/v2/auth/signup/email/exist', '{"email":"ada@example.com"}'],
  ['emailCaptcha', undefined, 'POST', '/v2/auth/verify-codes/captcha', null],
  ['emailCodes', { captcha_id: 'c3', email: 'ada@example.com', captcha_answer: '333333' }, 'POST',
    '/v2/auth/verify-codes/email', '{"email":"ada@example.com","captcha_id":"c3","captcha_answer":"333333"}'],
  ['exchangeToken', { code: 'a&b=c#d e+f' }, 'GET', '/v2/auth/exchange-token?code=a%26b%3Dc%23d%20e%2Bf', null],
]

const reply = '{"status":0,"data":{"token":"t"}}'

async function loadApi() {
  vi.resetModules()
  setActivePinia(createPinia())
  const { useLoginToken } = await import('@/stores/loginToken.js')
  const { useAppInfoStore } = await import('@/stores/windowInfo.js')
  await useLoginToken().setLoginToken('tok-9')
  useAppInfoStore().setMACAddress('0A:1B:2C:3D:4E:5F')
  const api = await import('@/api/auth.js')
  base = api.BASE_API
  return api
}

beforeEach(() => localStorage.clear())

it('BASE_API is an origin; every endpoint is below it', async () => {
  const api = await loadApi()
  expect(api.BASE_API).toMatch(/^https?:\/\/[^/]+$/)
  expect(api.domainMap).toEqual({ base: api.BASE_API, 'base-auth': api.BASE_API })
  expect(api.baseUrl).toBe(api.BASE_API)
})

describe('in a browser', () => {
  it.each(endpoints)('%s', async (name, argument, method, path, body) => {
    const seen = []
    vi.stubGlobal('fetch', async (url, options) => {
      seen.push(new Request(url, options))
      return new Response(reply, { headers: { 'Content-Type': 'application/json' } })
    })
    const api = await loadApi()
    await expect(api[name](argument)).resolves.toEqual({ status: 0, data: { token: 't' } })
    const [request] = seen
    expect(request.method).toBe(method)
    expect(request.url).toBe(base + path)
    expect(request.headers.get('Authorization')).toBe('tok-9')
    expect(request.headers.get('Mac-Address')).toBe('0A:1B:2C:3D:4E:5F')
    expect(request.headers.get('Content-Type')).toBe(body === null ? null : 'application/json')
    expect(body === null ? '' : body).toBe(await request.text())
  })
})

describe('inside the desktop shell', () => {
  it.each(endpoints)('%s', async (name, argument, method, path, body) => {
    const calls = standInShell({
      'plugin:http|fetch': () => 7,
      'plugin:http|fetch_send': () => ({
        status: 200,
        statusText: 'OK',
        url: base + path,
        headers: [['content-type', 'application/json']],
        rid: 8,
      }),
      'plugin:http|fetch_read_body': () => new TextEncoder().encode(reply).buffer,
    })
    const api = await loadApi()
    await expect(api[name](argument)).resolves.toEqual({ status: 0, data: { token: 't' } })
    const http = calls.filter(([command]) => command.startsWith('plugin:http|'))
    expect(http.map(([command]) => command)).toEqual(['plugin:http|fetch', 'plugin:http|fetch_send', 'plugin:http|fetch_read_body'])
    const { clientConfig } = http[0][1]
    expect(Object.keys(clientConfig)).toEqual(['method', 'url', 'headers', 'data'])
    expect(clientConfig.method).toBe(method)
    expect(clientConfig.url).toBe(base + path)
    const headers = [['Authorization', 'tok-9'], ['Mac-Address', '0A:1B:2C:3D:4E:5F']]
    if (body !== null) headers.push(['Content-Type', 'application/json'])
    expect(clientConfig.headers).toEqual(headers)
    expect(clientConfig.data).toEqual(body === null ? null : Array.from(new TextEncoder().encode(body)))
    expect(http[1][1]).toEqual({ rid: 7 })
    expect(http[2][1]).toEqual({ rid: 8 })
  })

  it('a request outside the HTTP scope rejects with the plugin\'s text before any answer is judged', async () => {
    standInShell({
      'plugin:http|fetch': ({ clientConfig }) => Promise.reject(`url not allowed on the configured scope: ${clientConfig.url}`),
    })
    const api = await loadApi()
    const error = vi.spyOn(console, 'error')
    await expect(api.tokenRefresh()).rejects.toBe(`url not allowed on the configured scope: ${base}/v2/auth/login/refresh-token`)
    expect(error).not.toHaveBeenCalled()
  })
})
