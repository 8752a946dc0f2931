// customFetch with its interceptors over the browser's fetch: what a caller receives per status and
// body kind, what each revoking answer clears, and the headers and body every request carries.
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { customFetch } from '@/http/index.js'
import { routerIns } from '@/router/index.js'
import { useAppInfoStore } from '@/stores/windowInfo.js'
import { useLoginToken } from '@/stores/loginToken.js'

const url = 'https://account.test/v2/auth/x'
let sent

// The browser's fetch answering every request with one response.
function answer(status, body, contentType = 'application/json') {
  sent = []
  vi.stubGlobal(
    'fetch',
    vi.fn(async (u, options) => {
      sent.push([u, options])
      return new Response(body, { status, headers: contentType ? { 'Content-Type': contentType } : {} })
    }),
  )
}

// The sign-in page that a revoking answer shows is a route of its own, loaded on first entry with the
// widget kit behind it: load it once up front, with time for a busy machine.
beforeAll(async () => {
  await Promise.all([import('@/views/login/LoginView.vue'), import('@/views/login/SigninCn.vue')])
}, 180000)

beforeEach(async () => {
  localStorage.clear()
  setActivePinia(createPinia())
  await useLoginToken().setLoginToken('tok-1')
  localStorage.setItem('loginStore', JSON.stringify({ expired: Date.now() + 600000, token: 'tok-1' }))
})

describe('answers with a success status', () => {
  it.each([
    ['a JSON record', 'application/json', '{"status":0,"data":{"token":"t"}}', { status: 0, data: { token: 't' } }],
    ['JSON with a character set', 'application/json; charset=utf-8', '{"status":1,"message":"no"}', { status: 1, message: 'no' }],
    ['plain text', 'text/plain', 'hello', 'hello'],
    ['no content type', null, 'raw', 'raw'],
    ['an empty JSON body', 'application/json', '', {}],
    ['a truncated JSON body', 'application/json', '{"status":0,"da', {}],
    ['JSON that is not a record', 'application/json', '[1,2]', [1, 2]],
  ])('%s reaches the caller', async (_, type, body, expected) => {
    answer(200, body, type)
    await expect(customFetch.request(url, { method: 'post' })).resolves.toEqual(expected)
  })

  it('body status 444: rejected with "状态异常", the token emptied', async () => {
    answer(200, '{"status":444}')
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    await expect(customFetch.request(url)).rejects.toThrow(new Error('状态异常'))
    expect(error).toHaveBeenCalledWith('Unauthorized access - perhaps redirect to login?')
    expect(useLoginToken().token).toBe('')
    expect(localStorage.getItem('loginStore')).not.toBeNull()
  })

  it.each([
    ['outside "/login"', '/document/policy'],
    ['from a sign-in page', '/login/signin-cn'],
  ])('body status 445 %s: the body comes back, the token is emptied, the sign-in page shows', async (_, from) => {
    vi.spyOn(console, 'log').mockImplementation(() => {})
    await routerIns.replace(from)
    answer(200, '{"status":445,"message":"again"}')
    await expect(customFetch.request(url)).resolves.toEqual({ status: 445, message: 'again' })
    expect(useLoginToken().token).toBe('')
    await vi.waitFor(() => expect(routerIns.currentRoute.value.name).toBe('login-signin-cn'), { timeout: 20000 })
  })
})

describe('answers with a failure status', () => {
  it.each([
    [401, 'Unauthorized access - perhaps redirect to login?'],
    [403, 'Access forbidden - maybe show a message to the user?'],
    [404, 'Resource not found - maybe show a 404 page?'],
    [500, 'Server error - try again later or contact support?'],
    [555, 'Server error - 555'],
    [418, 'Unhandled error - status code: 418'],
    [302, 'Unhandled error - status code: 302'],
  ])('%i: logged, rejected with "Network Request Exception"', async (status, line) => {
    answer(status, '{"status":1}')
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    await expect(customFetch.request(url)).rejects.toThrow(new Error('Network Request Exception'))
    expect(error.mock.calls).toEqual([[line]])
    // Only 401 revokes the sign-in, and only the "permission" copy of it.
    expect(localStorage.getItem('loginStore') === null).toBe(status === 401)
    expect(useLoginToken().token).toBe('tok-1')
  })

  it('a request that cannot go out rejects with the transport error', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => Promise.reject(new TypeError('Failed to fetch'))))
    await expect(customFetch.request(url)).rejects.toThrow(new TypeError('Failed to fetch'))
  })
})

describe('requests', () => {
  beforeEach(() => answer(200, '{}'))

  it('carry the token and the MAC address, replacing caller headers of the same names', async () => {
    useAppInfoStore().setMACAddress('0A:1B:2C:3D:4E:5F')
    await customFetch.request(url, {
      method: 'post',
      data: { a: 1 },
      headers: { Authorization: 'Bearer other', 'Mac-Address': 'x', 'X-Extra': 'kept' },
    })
    const [, options] = sent[0]
    expect(options.headers).toEqual({
      Authorization: 'tok-1',
      'Mac-Address': '0A:1B:2C:3D:4E:5F',
      'X-Extra': 'kept',
      'Content-Type': 'application/json',
    })
    expect(options.body).toBe('{"a":1}')
  })

  it('without data send no body and no content type', async () => {
    await customFetch.request(url, { method: 'post' })
    const [, options] = sent[0]
    expect(options.body).toBeUndefined()
    expect(options.headers).toEqual({ Authorization: 'tok-1', 'Mac-Address': '' })
  })

  it('keep a caller content type, send form data unchanged and append params', async () => {
    await customFetch.request(url, { method: 'post', data: 'x', headers: { 'Content-Type': 'text/plain' } })
    expect(sent[0][1].headers['Content-Type']).toBe('text/plain')
    expect(sent[0][1].body).toBe('"x"')
    const form = new FormData()
    form.append('f', 'v')
    await customFetch.request(url, { method: 'post', data: form, params: { page: 2, q: 'a b' } })
    expect(sent[1][0]).toBe(`${url}?page=2&q=a+b`)
    expect(sent[1][1].body).toBe(form)
    expect(sent[1][1].headers['Content-Type']).toBeUndefined()
  })
})
