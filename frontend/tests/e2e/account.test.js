// The account pages in a browser on the program's own origin, against the mock account API of the
// front door: what each page shows, the exact requests it sends, the code countdown under the test
// clock, the answers that revoke a sign-in (401, 444, 445), and nothing of a phone number, code or
// e-mail address on the console.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launch, mounted, noProblems, openPage, origin } from './browser.js'
import {
  CAPTCHA_ID,
  accountRequests,
  answerCaptcha,
  captchaAnswer,
  dialogOpen,
  field,
  fill,
  fillAndLeave,
  localToken,
  routeName,
  store,
  takeMessages,
  withCaptcha,
} from './ui.js'

let chromium
beforeAll(async () => (chromium = await launch()))
afterAll(async () => chromium?.close())

const PHONE = '13800138000'
const EMAIL = 'ada@example.com'
const json = (request) => JSON.parse(request.body)

async function open(path, answer = () => ({ status: 404 })) {
  const tab = await openPage(chromium.browser, { viewport: { width: 1440, height: 750 } })
  tab.answerApi(withCaptcha(answer))
  await tab.page.goto(origin + path)
  await mounted(tab.page)
  return tab
}

// Nothing the user typed as an identity or a code reaches the console.
function expectQuietConsole(tab, ...secrets) {
  expect(tab.lines.filter((line) => secrets.some((secret) => line.includes(secret)))).toEqual([])
}

describe('phone sign-in', () => {
  it('checks the number and the code before it sends anything', async () => {
    const tab = await open(`/login/signin-cn?phone=${PHONE}`)
    const { page } = tab
    expect(await field(page, '.phone-input').inputValue()).toBe(PHONE)
    await fillAndLeave(page, '.phone-input', '12345')
    expect(await takeMessages(page)).toEqual(['请输入正确的手机号'])
    await fill(page, '.phone-input', PHONE)
    await page.click('.sign-in-btn')
    expect(await takeMessages(page)).toEqual(['请输入验证码'])
    await fill(page, '.code-input', '12345')
    await page.click('.sign-in-btn')
    expect(await takeMessages(page)).toEqual(['请输入6位验证码'])
    // The code button wants a number, but does not check its form (leaving the field does).
    await fill(page, '.phone-input', '')
    await page.click('.confirm-send-btn')
    expect(await takeMessages(page, 2)).toEqual(['请输入正确的手机号', '请输入手机号'])
    expect(await dialogOpen(page)).toBe(false)
    expect(tab.api).toEqual([])
    await fill(page, '.phone-input', '12345')
    await page.click('.confirm-send-btn')
    await page.waitForSelector('.captcha-panel .captcha-image')
    expect(await takeMessages(page)).toEqual(['请输入正确的手机号'])
    expect(tab.api.map((r) => r.path)).toContain('/v2/auth/verify-codes/captcha')
    expect(await tab.problems()).toEqual(noProblems)
    await tab.close()
  })

  it('asks for a captcha, sends the SMS code, counts 60 s down under the test clock and signs in', async () => {
    let codeReply = { status: 1, message: 'captcha refused' }
    const tab = await open('/login/signin-cn', (request) => {
      if (request.path === '/v2/auth/verify-codes/phone') return { body: codeReply }
      if (request.path === '/v2/auth/login/using-phone') return { body: { status: 0, data: { token: 'tok-phone' } } }
    })
    const { page } = tab
    await page.clock.install()
    await fill(page, '.phone-input', PHONE)
    await page.click('.confirm-send-btn')
    const captchaRequest = tab.api.find((r) => r.path === '/v2/auth/verify-codes/captcha')
    expect(captchaRequest).toMatchObject({ method: 'POST', body: null })
    expect(captchaRequest.headers['content-type']).toBeUndefined()

    // Only digits go into the boxes; five of them are not enough.
    await page.waitForSelector('.captcha-panel .captcha-image')
    await page.locator('.captcha-digits input').first().click()
    await page.keyboard.type('ab')
    expect(await captchaAnswer(page)).toBe('')
    await page.keyboard.type('24681')
    await page.click('.captcha-confirm')
    expect(await takeMessages(page)).toEqual(['请输入六位验证码。'])

    // A refused code request leaves the dialog open with the same picture and answer.
    await page.locator('.captcha-digits input').nth(5).fill('0')
    await page.click('.captcha-confirm')
    expect(await takeMessages(page)).toEqual(['Send failed.'])
    expect(await dialogOpen(page)).toBe(true)
    expect(await captchaAnswer(page)).toBe('246810')
    expect(await page.getAttribute('.captcha-image', 'src')).toBe('/v2/auth/captcha-picture/cap-1.svg')

    codeReply = { status: 0 }
    await page.clock.pauseAt(Date.now() + 1000)
    await page.click('.captcha-confirm')
    await page.waitForSelector('.confirm-countdown')
    expect(await page.textContent('.confirm-countdown')).toBe('60s')
    expect(await takeMessages(page)).toEqual(['Send successfully.'])
    const sent = tab.api.filter((r) => r.path === '/v2/auth/verify-codes/phone')
    expect(sent.map((r) => r.body)).toEqual([
      `{"phone":"${PHONE}","captcha_id":"${CAPTCHA_ID}","captcha_answer":"246810"}`,
      `{"phone":"${PHONE}","captcha_id":"${CAPTCHA_ID}","captcha_answer":"246810"}`,
    ])
    expect(sent[1]).toMatchObject({ method: 'POST', url: `${origin}/v2/auth/verify-codes/phone` })
    expect(sent[1].headers).toMatchObject({ 'content-type': 'application/json', authorization: '', 'mac-address': '' })

    await page.clock.runFor(1000)
    expect(await page.textContent('.confirm-countdown')).toBe('59s')
    // The dialog closed (its leaving animation runs on the test clock's frames).
    await page.waitForSelector('.captcha-panel', { state: 'hidden' })
    await page.clock.runFor(58000)
    expect(await page.textContent('.confirm-countdown')).toBe('1s')
    expect(await page.locator('.confirm-send-btn').count()).toBe(0)
    await page.clock.runFor(1000)
    await page.waitForSelector('.confirm-send-btn')
    expect(await page.locator('.confirm-countdown').count()).toBe(0)
    await page.clock.resume()

    await fill(page, '.code-input', '654321')
    await page.click('.sign-in-btn')
    await page.waitForFunction(() => localStorage.getItem('loginToken') === '{"token":"tok-phone"}')
    const login = tab.api.find((r) => r.path === '/v2/auth/login/using-phone')
    expect(login.body).toBe(`{"verify_code":"654321","phone":"${PHONE}"}`)
    // "JDV2" belongs to the web application: the router refuses it and the page stays.
    expect(await routeName(page)).toBe('login-signin-cn')
    expectQuietConsole(tab, PHONE, '654321', '246810')
    expect(await tab.problems()).toEqual(noProblems)
    await tab.close()
  })

  it('the sign-in button is disabled while its request is in flight', async () => {
    let release
    const held = new Promise((resolve) => (release = resolve))
    const tab = await open('/login/signin-cn', async () => {
      await held
      return { body: { status: 7, message: 'code expired' } }
    })
    const { page } = tab
    await fill(page, '.phone-input', PHONE)
    await fill(page, '.code-input', '111111')
    await page.click('.sign-in-btn')
    await page.waitForSelector('.sign-in-btn[disabled]')
    await page.click('.sign-in-btn', { force: true })
    release()
    expect(await takeMessages(page)).toEqual(['code expired'])
    expect(await page.getAttribute('.sign-in-btn', 'disabled')).toBeNull()
    expect(accountRequests(tab.api)).toHaveLength(1)
    await tab.close()
  })
})

describe('answers that revoke the sign-in', () => {
  it.each([
    [
      'HTTP 401: "Login failed", the refresh copy is gone',
      { status: 401, body: { status: 401 } },
      { message: 'Login failed', loginStore: null, token: '{"token":"held"}', route: 'login-signin-cn' },
    ],
    [
      'body status 444: "Login failed", the token is emptied',
      { body: { status: 444 } },
      { message: 'Login failed', loginStore: 'kept', token: '{"token":""}', route: 'login-signin-cn' },
    ],
    [
      'body status 445: its message, the token is emptied, the sign-in page shows',
      { body: { status: 445, message: 'signed in elsewhere' } },
      { message: 'signed in elsewhere', loginStore: 'kept', token: '{"token":""}', route: 'login-signin-cn' },
    ],
  ])('%s', async (_, reply, want) => {
    const tab = await open('/login/signin-cn', () => reply)
    const { page } = tab
    const held = JSON.stringify({ expired: Date.now() + 20 * 60000, token: 'kept' })
    await page.evaluate((held) => localStorage.setItem('loginStore', held), held)
    await store(page, 'loginToken', 'setLoginToken', 'held')
    await fill(page, '.phone-input', PHONE)
    await fill(page, '.code-input', '222222')
    await page.click('.sign-in-btn')
    expect(await takeMessages(page)).toEqual([want.message])
    const stored = await page.evaluate(() => localStorage.getItem('loginStore'))
    expect(stored && JSON.parse(stored).token).toBe(want.loginStore)
    expect(await localToken(page)).toBe(want.token)
    expect(await routeName(page)).toBe(want.route)
    await tab.close()
  })

  it('body status 445 on the e-mail sign-in page shows the sign-in page of the active edition', async () => {
    const tab = await open(`/login/signin?email=${EMAIL}`, () => ({ body: { status: 445, message: 'again' } }))
    await store(tab.page, 'loginToken', 'setLoginToken', 'held')
    await tab.page.click('.sign-in-btn')
    await tab.page.waitForURL(`${origin}/login/signin-cn`)
    expect(await localToken(tab.page)).toBe('{"token":""}')
    expect(await tab.problems()).toEqual(noProblems)
    await tab.close()
  })
})

describe('e-mail sign-in', () => {
  it('checks the address, asks whether it is registered, then signs in through the captcha dialog', async () => {
    let exist = false
    let loginReply
    const tab = await open('/login/signin?email=ada.l@example.com', (request) => {
      if (request.path === '/v2/auth/signup/email/exist') return { body: { status: 0, data: { exist } } }
      if (request.path === '/v2/auth/login/using-password') return loginReply
    })
    const { page } = tab
    expect(await field(page, '.email-input').inputValue()).toBe('ada.l@example.com')
    await page.click('.sign-in-btn')
    expect(await takeMessages(page)).toEqual(['Email address is invalid.'])
    expect(tab.api).toEqual([])

    await fill(page, '.email-input', EMAIL)
    await page.click('.sign-in-btn')
    expect(await takeMessages(page)).toEqual(['Email has not been registered yet.'])
    expect(tab.api.map((r) => [r.method, r.path, r.body])).toEqual([
      ['POST', '/v2/auth/signup/email/exist', `{"email":"${EMAIL}"}`],
    ])
    exist = true
    await page.click('.sign-in-btn')
    expect(await takeMessages(page)).toEqual(['Please enter password.'])

    await fill(page, '.password-input', 'pw-secret')
    loginReply = { body: { status: 3, message: 'Wrong password' } }
    await page.click('.sign-in-btn')
    await answerCaptcha(page, '135790')
    expect(await takeMessages(page)).toEqual(['Wrong password'])
    expect(await dialogOpen(page)).toBe(true)
    loginReply = { status: 500, body: {} }
    await page.click('.captcha-confirm')
    expect(await takeMessages(page)).toEqual(['Login failed'])
    expect(tab.lines).toContain('error: Server error - try again later or contact support?')
    loginReply = { body: { status: 0, data: { token: 'tok-mail' } } }
    await page.click('.captcha-confirm')
    await page.waitForSelector('.captcha-panel', { state: 'hidden' })
    expect(await localToken(page)).toBe('{"token":"tok-mail"}')
    const logins = tab.api.filter((r) => r.path === '/v2/auth/login/using-password')
    expect(logins).toHaveLength(3)
    expect(logins[2].body).toBe(
      `{"login_id":"${EMAIL}","password":"pw-secret","captcha_id":"${CAPTCHA_ID}","captcha_answer":"135790"}`,
    )
    expectQuietConsole(tab, EMAIL, 'pw-secret', '135790')
    expect(await tab.problems()).toEqual(noProblems)
    await tab.close()
  })

  it('the links lead to the password reset and sign-up pages with the address, and keep the token', async () => {
    const tab = await open('/login/signin')
    const { page } = tab
    await fill(page, '.email-input', EMAIL)
    await store(page, 'loginToken', 'setLoginToken', 'kept-across')
    await page.click('.forgot-password')
    await page.waitForURL(`${origin}/login/forget-password?email=${EMAIL}`)
    expect(await field(page, '.email-input').inputValue()).toBe(EMAIL)
    await page.goBack()
    await page.waitForSelector('.to-sign-up')
    await fill(page, '.email-input', EMAIL)
    await page.click('.to-sign-up')
    await page.waitForURL(`${origin}/login/signup?email=${EMAIL}`)
    expect(await localToken(page)).toBe('{"token":"kept-across"}')
    await tab.close()
  })

  it('exchanges a one-time code from the query at once; a refused exchange changes and shows nothing', async () => {
    const exchanged = await open('/login/signin?code=one-time-7', () => ({ body: { status: 0, data: { token: 'tok-code' } } }))
    await exchanged.page.waitForFunction(() => localStorage.getItem('loginToken') === '{"token":"tok-code"}')
    const [request] = exchanged.api
    expect(request).toMatchObject({ method: 'GET', url: `${origin}/v2/auth/exchange-token?code=one-time-7`, body: null })
    expect(request.headers['content-type']).toBeUndefined()
    expectQuietConsole(exchanged, 'one-time-7')
    expect(await exchanged.problems()).toEqual(noProblems)
    await exchanged.close()

    const refused = await open('/login/signin?code=spent', () => ({ body: { status: 9, message: 'code spent' } }))
    await refused.page.waitForFunction(() => !document.querySelector('.sign-in-btn[disabled]'))
    expect(refused.api.map((r) => r.path)).toEqual(['/v2/auth/exchange-token?code=spent'])
    await refused.page.waitForTimeout(200)
    expect(await refused.page.$$('.custom-message-snackbar')).toEqual([])
    expect(await store(refused.page, 'loginToken', 'getLoginToken')).toBe('')
    expect(await refused.problems()).toEqual(noProblems)
    await refused.close()
  })

  it('the external sign-in sends the page to the sibling API with the callback path', async () => {
    const tab = await open('/login/signin')
    const target = tab.page.waitForRequest((request) => request.url().includes('/v2/auth/login/using-google'))
    await tab.page.click('.google-button')
    const url = new URL((await target).url())
    expect(url.pathname).toBe('/v2/auth/login/using-google')
    expect(url.search).toBe('?callback_path=%2Flogin%2Fsignin')
    await tab.close()
  })
})

describe('e-mail sign-up', () => {
  it('stops at a registered address; sends the code, then both passwords as typed', async () => {
    let exist = true
    const tab = await open(`/login/signup?email=${EMAIL}`, (request) => {
      if (request.path === '/v2/auth/signup/email/exist') return { body: { status: 0, data: { exist } } }
      if (request.path === '/v2/auth/verify-codes/email') return { body: { status: 0 } }
      if (request.path === '/v2/auth/signup/using-email') return { body: { status: 0, data: { token: 'tok-new' } } }
    })
    const { page } = tab
    expect(await field(page, '.email-input').inputValue()).toBe(EMAIL)
    await field(page, '.email-input').focus()
    await field(page, '.email-input').blur()
    expect(await takeMessages(page)).toEqual(['Email has been registered yet.'])
    await fill(page, '.password-input', 'first-pw')
    await fill(page, '.confirmation-input', 'other-pw')
    await page.click('.sign-up-btn')
    expect(await takeMessages(page)).toEqual(['Email has been registered yet.'])
    expect(tab.api.filter((r) => r.path === '/v2/auth/signup/using-email')).toEqual([])

    exist = false
    await page.click('.sign-up-btn')
    expect(await takeMessages(page)).toEqual(['Please enter the verification code received by email.'])
    await page.click('.confirm-send-btn')
    await answerCaptcha(page, '112233')
    expect(await takeMessages(page)).toEqual(['Send successfully.'])
    expect(tab.api.find((r) => r.path === '/v2/auth/verify-codes/email').body).toBe(
      `{"email":"${EMAIL}","captcha_id":"${CAPTCHA_ID}","captcha_answer":"112233"}`,
    )
    await fill(page, '.code-input', '445566')
    await page.click('.sign-up-btn')
    expect(await takeMessages(page)).toEqual(['Sign up successed'])
    expect(await localToken(page)).toBe('{"token":"tok-new"}')
    expect(tab.api.find((r) => r.path === '/v2/auth/signup/using-email').body).toBe(
      `{"password":"first-pw","password_confirm":"other-pw","verify_code":"445566","email":"${EMAIL}"}`,
    )
    expectQuietConsole(tab, EMAIL, 'first-pw', '445566', '112233')
    expect(await tab.problems()).toEqual(noProblems)
    await tab.close()
  })

  it('asks for each field in order before it sends a code', async () => {
    const tab = await open('/login/signup', () => ({ body: { status: 0, data: { exist: false } } }))
    const { page } = tab
    const steps = [
      [null, 'Please enter email address.'],
      ['.email-input', 'Please enter password.'],
      ['.password-input', 'Please enter confirm password.'],
    ]
    for (const [selector, message] of steps) {
      if (selector) await fill(page, selector, selector === '.email-input' ? EMAIL : 'pw')
      await page.click('.confirm-send-btn')
      expect(await takeMessages(page)).toEqual([message])
    }
    expect(await dialogOpen(page)).toBe(false)
    await tab.close()
  })
})

describe('password reset', () => {
  it('needs a confirmed address, sends the code, checks the passwords and resets', async () => {
    const tab = await open(`/login/forget-password?email=${EMAIL}`, (request) => {
      if (request.path === '/v2/auth/signup/email/exist') return { body: { status: 0, data: { exist: true } } }
      if (request.path === '/v2/auth/verify-codes/email') return { body: { status: 0 } }
      if (request.path === '/v2/auth/password-reset/using-email') return { body: { status: 0 } }
    })
    const { page } = tab
    // An address from the query is not confirmed until the field has lost focus once.
    await page.click('.confirm-send-btn')
    expect(await takeMessages(page)).toEqual(['Email address is invalid.'])
    await field(page, '.email-input').focus()
    await field(page, '.email-input').blur()
    await page.waitForFunction(() => document.querySelectorAll('.custom-message-snackbar').length === 0)
    await page.click('.confirm-send-btn')
    await answerCaptcha(page, '998877')
    expect(await takeMessages(page)).toEqual(['Send code successfully.'])

    const steps = [
      [null, null, 'Please enter the verification code received by email.'],
      ['.code-input', '123456', 'Please enter password.'],
      ['.password-input', 'new-pw', 'Please enter confirm password.'],
      ['.confirmation-input', 'new-pX', 'Two passwords are inconsistent.'],
    ]
    for (const [selector, value, message] of steps) {
      if (selector) await fill(page, selector, value)
      await page.click('.confirm-btn')
      expect(await takeMessages(page)).toEqual([message])
    }
    await page.clock.install()
    await fill(page, '.confirmation-input', 'new-pw')
    await page.click('.confirm-btn')
    expect(await takeMessages(page)).toEqual(['Password reset successful'])
    expect(tab.api.find((r) => r.path === '/v2/auth/password-reset/using-email').body).toBe(
      `{"email":"${EMAIL}","verify_code":"123456","password":"new-pw"}`,
    )
    await page.clock.pauseAt(Date.now() + 100)
    expect(await routeName(page)).toBe('login-forget-password')
    await page.clock.runFor(1000)
    await page.waitForURL(`${origin}/login/signin-cn`)
    expectQuietConsole(tab, EMAIL, 'new-pw', '998877')
    expect(await tab.problems()).toEqual(noProblems)
    await tab.close()
  })

  it('a refused address shows the answer\'s message; a refused reset shows its fallback text', async () => {
    const tab = await open('/login/forget-password', (request) => {
      if (request.path === '/v2/auth/signup/email/exist') return { body: { status: 12, message: 'address locked' } }
      if (request.path === '/v2/auth/password-reset/using-email') return { body: { status: 5 } }
    })
    const { page } = tab
    await fillAndLeave(page, '.email-input', EMAIL)
    expect(await takeMessages(page)).toEqual(['address locked'])
    for (const [selector, value] of [['.code-input', '123456'], ['.password-input', 'p'], ['.confirmation-input', 'p']])
      await fill(page, selector, value)
    await page.click('.confirm-btn')
    expect(await takeMessages(page)).toEqual(['Password reset failed'])
    await tab.close()
  })
})

describe('timers', () => {
  // Records the page's live intervals.
  function trackIntervals() {
    const live = new Set()
    const set = window.setInterval.bind(window)
    const clear = window.clearInterval.bind(window)
    window.setInterval = (fn, ms, ...rest) => {
      const id = set(fn, ms, ...rest)
      if (ms === 1000) live.add(id)
      return id
    }
    window.clearInterval = (id) => {
      live.delete(id)
      return clear(id)
    }
    window.__liveSecondIntervals = () => live.size
  }

  it('a running countdown stops when its page is left', async () => {
    const tab = await openPage(chromium.browser, { initScripts: [{ fn: trackIntervals }] })
    tab.answerApi(withCaptcha(() => ({ body: { status: 0 } })))
    const { page } = tab
    await page.goto(`${origin}/login/signin-cn`)
    await mounted(page)
    await fill(page, '.phone-input', PHONE)
    await page.click('.confirm-send-btn')
    await answerCaptcha(page, '123123')
    await page.waitForSelector('.confirm-countdown')
    expect(await page.evaluate(() => window.__liveSecondIntervals())).toBe(1)
    await page.click('.agreement-link[data-type="TermOfUse_CN"]')
    await page.waitForURL(`${origin}/document/policy?type=TermOfUse_CN`)
    expect(await page.evaluate(() => window.__liveSecondIntervals())).toBe(0)
    expect(await tab.problems()).toEqual(noProblems)
    await tab.close()
  })
})
