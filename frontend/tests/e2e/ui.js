// What the browser tests read and do on the pages: message boxes, fields, the captcha dialog, and the
// application's stores.

// The lines of every message box on the page, oldest first.
export function messages(page) {
  return page.$$eval('.custom-message-snackbar .message-line', (lines) => lines.map((line) => line.textContent))
}

// Waits until the page shows `count` message lines, returns them and closes every box.
export async function takeMessages(page, count = 1) {
  await page.waitForFunction((n) => document.querySelectorAll('.custom-message-snackbar .message-line').length >= n, count)
  const lines = await messages(page)
  await page.$$eval('.custom-message-snackbar .message-close', (icons) => icons.forEach((icon) => icon.click()))
  await page.waitForFunction(() => !document.querySelector('.custom-message-snackbar'))
  return lines
}

// The text field inside the element `selector`.
export const field = (page, selector) => page.locator(`${selector} input`)

export async function fill(page, selector, value) {
  await field(page, selector).fill(value)
}

// Types into the field and moves the focus away, as a user leaving it.
export async function fillAndLeave(page, selector, value) {
  await field(page, selector).fill(value)
  await field(page, selector).blur()
}

export const dialogOpen = (page) => page.locator('.captcha-panel').isVisible()

// Waits for the captcha dialog with its picture, types `digits` into its boxes and confirms.
export async function answerCaptcha(page, digits, { confirm = true } = {}) {
  await page.waitForSelector('.captcha-panel .captcha-image')
  await page.locator('.captcha-digits input').first().click()
  await page.keyboard.type(digits)
  if (confirm) await page.click('.captcha-confirm')
}

export async function captchaAnswer(page) {
  return (await page.$$eval('.captcha-digits input:not([type=hidden])', (boxes) => boxes.map((box) => box.value))).join('')
}

export function localToken(page) {
  return page.evaluate(() => localStorage.getItem('loginToken'))
}

export function store(page, id, action, ...args) {
  return page.evaluate(
    ([id, action, args]) => document.getElementById('app').__vue_app__.config.globalProperties.$pinia._s.get(id)[action](...args),
    [id, action, args],
  )
}

export function routeName(page) {
  return page.evaluate(() => document.getElementById('app').__vue_app__.config.globalProperties.$router.currentRoute.value.name)
}

// The account API's captcha: an identifier and a picture the test's front door serves on the page's
// own origin (the program's policy admits images from there only).
export const CAPTCHA_ID = 'cap-1'
export const CAPTCHA_PICTURE =
  '<svg xmlns="http://www.w3.org/2000/svg" width="290" height="95"><rect width="290" height="95" fill="#fff"/>' +
  '<text x="145" y="62" font-size="40" text-anchor="middle" fill="#3c49de" font-family="monospace">246810</text></svg>'

// Answers the captcha requests and the picture; everything else goes to `rest`.
export function withCaptcha(rest) {
  return (request) => {
    if (request.path === '/v2/auth/verify-codes/captcha')
      return { body: { captcha_id: CAPTCHA_ID, captcha_image: '/v2/auth/captcha-picture/cap-1.svg' } }
    if (request.path.startsWith('/v2/auth/captcha-picture/')) return { body: CAPTCHA_PICTURE, contentType: 'image/svg+xml' }
    return rest(request)
  }
}

// The API requests of the account pages, without the captcha's own.
export const accountRequests = (api) => api.filter((r) => !r.path.startsWith('/v2/auth/captcha-picture/'))

// Runs the page's test clock in steps, with a moment of real time after each (for what the browser
// does on its own time: transitions, visibility observers, responses), until `predicate(arg)` holds in
// the page. Returns the test-clock time it took; throws after `limit` ms of it.
export async function advanceUntil(page, predicate, { arg, step = 50, limit = 30000 } = {}) {
  for (let spent = 0; ; spent += step) {
    if (await page.evaluate(predicate, arg)) return spent
    if (spent >= limit) throw new Error(`not reached within ${limit} ms of the test clock: ${predicate}`)
    await page.clock.runFor(step)
    await page.waitForTimeout(10)
  }
}
