// The landing page in a browser on the program's own origin, under the test clock where time matters:
// the interview demo starts once when its chat box comes into view and again at every role click, the
// carousel turns by itself, the entrance effects, the download action and the links; no typing timer
// outlives the page.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launch, mounted, noProblems, openPage, origin } from './browser.js'
import { advanceUntil, routeName, takeMessages } from './ui.js'

let chromium
beforeAll(async () => (chromium = await launch()))
afterAll(async () => chromium?.close())

async function open({ clock = false, initScripts = [] } = {}) {
  const tab = await openPage(chromium.browser, { viewport: { width: 1440, height: 750 }, initScripts })
  if (clock) await tab.page.clock.install()
  await tab.page.goto(`${origin}/`)
  await mounted(tab.page)
  await tab.page.waitForSelector('.chat-box')
  return tab
}

// What the demo shows: the two bubbles, how many answer items are visible, and the selected role.
function demo(page) {
  return page.evaluate(() => {
    const bubbles = [...document.querySelectorAll('.question-bubble')]
    const visible = (e) => getComputedStyle(e).display !== 'none'
    return {
      first: bubbles[0].textContent.replace('|', ''),
      second: visible(bubbles[1]) ? bubbles[1].textContent.replace('|', '') : null,
      answers: [...document.querySelectorAll('.answer-area .answer-text, .answer-area .answer-code')].filter(visible).length,
      role: document.querySelector('.role-btn.selected').dataset.role,
    }
  })
}

const scrollTo = (page, selector, block = 'center') =>
  page.evaluate(([selector, block]) => document.querySelector(selector).scrollIntoView({ block }), [selector, block])

// The demo's state in the page, for advanceUntil.
const firstBubbleIs = (text) => document.querySelector('.question-bubble').textContent === text
const answersShown = (n) =>
  [...document.querySelectorAll('.answer-area .answer-text, .answer-area .answer-code')].filter((e) => getComputedStyle(e).display !== 'none').length >= n
const typingDone = () => !document.querySelector('.typer-cursor')

describe('interview demo', () => {
  it('starts once, when more than three quarters of the chat box are in view', async () => {
    const tab = await open({ clock: true })
    const { page } = tab
    await page.clock.pauseAt(Date.now() + 1000)
    await page.clock.runFor(5000)
    expect(await demo(page)).toEqual({ first: '', second: null, answers: 0, role: 'backendEngineer' })

    // Half of the chat box is not enough.
    await page.evaluate(() => {
      const box = document.querySelector('.chat-box')
      const page = document.querySelector('.home-page')
      page.scrollTop += box.getBoundingClientRect().top + box.offsetHeight / 2 - window.innerHeight
    })
    await page.waitForTimeout(300)
    await page.clock.runFor(1000)
    expect((await demo(page)).first).toBe('')

    await scrollTo(page, '.chat-box')
    const question = '你好，先简单介绍一下你最近负责的一个项目吧。'
    // The start pause, then the question: it has no space, so it is one unit.
    const took = await advanceUntil(page, firstBubbleIs, { arg: question, step: 20 })
    expect(took).toBeGreaterThanOrEqual(100)
    await advanceUntil(page, answersShown, { arg: 1 })
    expect((await demo(page)).second).toBe('项目里如果出现大促时库存超卖，你会怎么从代码层面解决？')
    const early = await demo(page)

    // Out of view and back again: the demo goes on, it does not start over.
    await scrollTo(page, '.home-title')
    await page.waitForTimeout(200)
    await scrollTo(page, '.chat-box')
    await page.waitForTimeout(300)
    await advanceUntil(page, answersShown, { arg: early.answers + 1 })
    expect((await demo(page)).first).toBe(question)
    expect(await tab.problems()).toEqual(noProblems)
    await tab.close()
  })

  it('a role click restarts the typing with that role, also in the middle of an answer', async () => {
    const tab = await open({ clock: true })
    const { page } = tab
    await page.clock.pauseAt(Date.now() + 100)
    await scrollTo(page, '.chat-box')
    // Into the first role's code listing, which is typed unit by unit.
    await advanceUntil(page, () => (document.querySelector('.answer-code')?.textContent.length ?? 0) > 40)
    expect(await demo(page)).toMatchObject({ answers: 5, role: 'backendEngineer' })

    await page.click('.role-btn[data-role="productManager"]')
    await page.waitForFunction(() => !document.querySelector('.answer-code'))
    expect(await demo(page)).toEqual({ first: '', second: null, answers: 0, role: 'productManager' })
    await advanceUntil(page, firstBubbleIs, { arg: '请介绍一个你从零到一负责的产品功能。' })
    // The stopped run never continues: only the new role's answers appear, all of them typed.
    await advanceUntil(page, answersShown, { arg: 6, step: 200 })
    await advanceUntil(page, typingDone, { step: 200 })
    const texts = await page.$$eval('.answer-area .answer-text', (items) => items.map((item) => item.textContent))
    expect(texts).toHaveLength(6)
    expect(texts[0]).toBe('我负责过一个新用户引导功能，目标是提升注册后七天的留存。')
    expect(await tab.problems()).toEqual(noProblems)
    await tab.close()
  })

  it('a role clicked before the chat box came into view runs at once; the view later runs it once more', async () => {
    const tab = await open({ clock: true })
    const { page } = tab
    await page.clock.pauseAt(Date.now() + 100)
    await page.evaluate(() => document.querySelector('.role-btn[data-role="seniorFinancialAccountant"]').click())
    await advanceUntil(page, firstBubbleIs, { arg: '请介绍一下你在月末结账中负责的工作。' })
    await advanceUntil(page, answersShown, { arg: 4, step: 200 })
    await advanceUntil(page, typingDone, { step: 200 })

    await scrollTo(page, '.chat-box')
    await page.waitForFunction(() => document.querySelector('.question-bubble').textContent === '' || !!document.querySelector('.typer-cursor'))
    expect(await demo(page)).toMatchObject({ answers: 0, second: null, role: 'seniorFinancialAccountant' })
    await advanceUntil(page, firstBubbleIs, { arg: '请介绍一下你在月末结账中负责的工作。' })
    await tab.close()
  })

  it('no typing timer outlives the page', async () => {
    // Records when the page asks for the typers' 30 ms steps.
    function recordTypingTimers() {
      const set = window.setTimeout.bind(window)
      window.__typingTimers = []
      window.setTimeout = (fn, ms, ...rest) => {
        if (ms === 30) window.__typingTimers.push(performance.now())
        return set(fn, ms, ...rest)
      }
    }
    const tab = await open({ initScripts: [{ fn: recordTypingTimers }] })
    const { page } = tab
    await scrollTo(page, '.chat-box')
    await page.waitForFunction(() => (document.querySelector('.answer-code')?.textContent.length ?? 0) > 40)
    // The landing page goes once the sign-in page's module has loaded and the address has changed.
    await page.click('.header-btn .sign-in-entry')
    await page.waitForURL(`${origin}/login/signin-cn`)
    const left = await page.evaluate(() => performance.now())
    expect(await page.$$('.home-page')).toHaveLength(0)
    await page.waitForTimeout(500)
    const after = await page.evaluate((left) => window.__typingTimers.filter((t) => t > left).length, left)
    expect(after).toBe(0)
    await tab.close()
  })
})

describe('issues carousel', () => {
  it('turns by itself every two seconds and pauses while the pointer is over it', async () => {
    const tab = await open({ clock: true })
    const { page } = tab
    await scrollTo(page, '.issues-swiper')
    await page.mouse.move(5, 5)
    await page.clock.pauseAt(Date.now() + 100)
    expect(await page.$$('.issues-swiper .swiper-slide')).toHaveLength(21)
    const active = () => page.$eval('.issues-swiper .swiper-slide-active', (slide) => slide.textContent)
    const changedFrom = (text) => document.querySelector('.issues-swiper .swiper-slide-active').textContent !== text
    // The first turn comes when the time left since the page loaded has passed; then every 2 s.
    for (let turn = 0; turn < 3; turn++) {
      const before = await active()
      const took = await advanceUntil(page, changedFrom, { arg: before, step: 100, limit: 5000 })
      if (turn > 0) expect(took).toBeGreaterThanOrEqual(1900)
    }
    await page.hover('.issues-swiper')
    const held = await active()
    await expect(advanceUntil(page, changedFrom, { arg: held, step: 250, limit: 6000 })).rejects.toThrow(/not reached/)
    await page.mouse.move(5, 5)
    await advanceUntil(page, changedFrom, { arg: held, step: 100, limit: 5000 })
    expect(await tab.problems()).toEqual(noProblems)
    await tab.close()
  })
})

describe('landing page', () => {
  it('each entrance effect runs when its part first comes into view', async () => {
    const tab = await open()
    const { page } = tab
    const inScreen = () => page.$$eval('.feature-band, .step-card', (parts) => parts.map((p) => p.classList.contains('in-screen')))
    expect(await inScreen()).toEqual([false, false, false, false, false, false])
    await scrollTo(page, '.feature-band')
    await page.waitForSelector('.feature-band.in-screen')
    await scrollTo(page, '.step-card', 'start')
    await page.waitForSelector('.step-card.in-screen')
    await scrollTo(page, '.step-card:last-child')
    await page.waitForFunction(() => document.querySelectorAll('.step-card.in-screen').length >= 2)
    await scrollTo(page, '.home-title')
    const after = await inScreen()
    expect(after[0]).toBe(true)
    expect(after.filter(Boolean).length).toBeGreaterThanOrEqual(3)
    expect(await tab.problems()).toEqual(noProblems)
    await tab.close()
  })

  it('two quick download clicks show two messages and open the installer twice, each a second later', async () => {
    const tab = await open({ clock: true })
    const { page } = tab
    const opened = []
    page.context().on('page', (popup) => opened.push(popup))
    await page.clock.pauseAt(Date.now() + 100)
    await page.click('.download-btn')
    await page.clock.runFor(300)
    await page.click('.download-btn')
    await page.clock.runFor(699)
    await page.waitForTimeout(200)
    expect(opened).toHaveLength(0)
    expect(await takeMessages(page, 2)).toEqual(['新版本即将上线，敬请期待...', '新版本即将上线，敬请期待...'])
    await page.clock.runFor(1)
    await expect.poll(() => opened.length, { timeout: 15000 }).toBe(1)
    await page.clock.runFor(299)
    await page.waitForTimeout(200)
    expect(opened).toHaveLength(1)
    await page.clock.runFor(1)
    await expect.poll(() => opened.length, { timeout: 15000 }).toBe(2)
    expect(opened.map((popup) => popup.url())).toEqual([
      `${origin}/download/zorbel-1.3.8-setup.zip`,
      `${origin}/download/zorbel-1.3.8-setup.zip`,
    ])
    await tab.close()
  })

  it('the header leads to the phone sign-in page; the footer to the documents', async () => {
    const tab = await open()
    const { page } = tab
    await page.click('.header-btn .sign-up-btn')
    await page.waitForURL(`${origin}/login/signin-cn`)
    await page.goBack()
    await page.waitForSelector('.home-footer')
    for (const type of ['BusinessTerms_CN', 'TermOfUse_CN', 'PrivacyPolicy_CN']) {
      await page.click(`.footer-document[data-type="${type}"]`)
      await page.waitForURL(`${origin}/document/policy?type=${type}`)
      expect(await routeName(page)).toBe('document-policy')
      await page.goBack()
      await page.waitForSelector('.home-footer')
    }
    // The web version is the web application's: the router refuses "JDV2" and the page stays.
    await page.click('.web-version-btn')
    await page.waitForTimeout(200)
    expect(await routeName(page)).toBe('Home')
    expect(await tab.problems()).toEqual(noProblems)
    await tab.close()
  })
})
