// Routes and guards of the built front end in a browser, served with the program's policy header.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { appState, launch, mounted, noProblems, openPage, origin, screenshot } from './browser.js'

let chromium
beforeAll(async () => (chromium = await launch()))
afterAll(async () => chromium?.close())

describe('routes', () => {
  it.each([
    ['/', '/', 'Home', {}],
    ['/Home', '/Home', 'Home', {}],
    ['/login?email=ada@example.com&code=one-time-7', '/login/signin-cn', 'login-signin-cn', {}],
    ['/login/signup', '/login/signup', 'login-signup', {}],
    ['/login/forget-password?email=ada@example.com', '/login/forget-password', 'login-forget-password', { email: 'ada@example.com' }],
    ['/document', '/document/policy', 'document-policy', {}],
    ['/document/policy?type=privacy', '/document/policy', 'document-policy', { type: 'privacy' }],
  ])('%s shows %s', async (visit, path, name, query) => {
    const tab = await openPage(chromium.browser)
    await tab.page.goto(origin + visit)
    await mounted(tab.page)
    const state = await appState(tab.page)
    expect(state.route).toMatchObject({ path, name, query })
    expect(new URL(tab.page.url()).pathname).toBe(path)
    expect(state.rendered).toBe(true)
    // Queries carry codes and e-mail addresses: the console never shows them.
    expect(tab.lines.filter((line) => /ada@example|one-time-7/.test(line))).toEqual([])
    expect(await tab.problems()).toEqual(noProblems)
    await screenshot(tab.page, `route${path.replaceAll('/', '-')}`)
    await tab.close()
  })

  it('a path outside the table shows the empty view', async () => {
    const tab = await openPage(chromium.browser)
    await tab.page.goto(`${origin}/nowhere/at/all`)
    await mounted(tab.page)
    const state = await appState(tab.page)
    expect(state.route).toMatchObject({ path: '/nowhere/at/all', name: null, matched: 0 })
    expect(state.rendered).toBe(false)
    expect(await tab.problems()).toEqual(noProblems)
    await tab.close()
  })

  it('the icon font, the theme and the message box work under the policy', async () => {
    const tab = await openPage(chromium.browser)
    await tab.page.goto(`${origin}/`)
    await mounted(tab.page)
    // The download action's message.
    await tab.page.click('.download-btn')
    await tab.page.waitForSelector('.custom-message-snackbar .message-line')
    await tab.page.waitForTimeout(400)
    await screenshot(tab.page, 'message-box')
    const look = await tab.page.evaluate(async () => {
      await document.fonts.ready
      const title = document.querySelector('.custom-message-snackbar .message-title')
      return {
        iconFont: document.fonts.check('24px "Material Design Icons"'),
        lines: [...document.querySelectorAll('.custom-message-snackbar .message-line')].map((e) => e.textContent),
        title: title.textContent,
        titleSize: getComputedStyle(title).fontSize,
        themeColour: getComputedStyle(document.documentElement).getPropertyValue('--v-theme-font-color-1').trim(),
        styleElements: document.querySelectorAll('style').length,
      }
    })
    expect(look).toEqual({
      iconFont: true,
      lines: ['新版本即将上线，敬请期待...'],
      title: '通知',
      titleSize: '24px',
      themeColour: '23,15,73',
      styleElements: 0,
    })
    expect(await tab.problems()).toEqual(noProblems)
    await tab.close()
  })

  it('in a browser the environment is the browser\'s', async () => {
    const tab = await openPage(chromium.browser)
    await tab.page.goto(origin + '/')
    await mounted(tab.page)
    await tab.page.waitForFunction(() =>
      document.getElementById('app').__vue_app__.config.globalProperties.$pinia._s.get('windowInfo').appVersion,
    )
    const { windowInfo } = await appState(tab.page)
    expect(windowInfo).toEqual({
      baseEnvInfo: { isPackage: false, platform: 'Web', macAddress: '', arch: '' },
      appVersion: '1.0.0',
    })
    await tab.close()
  })
})
