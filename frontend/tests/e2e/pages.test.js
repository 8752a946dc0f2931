// Every page of the front end at 1440 x 750, served from the program's own origin under its policy:
// scrolled from top to bottom, each with every picture and font loaded, no policy violation, no error,
// no asset answered by the page shell. Screenshots go to ZORBEL_SCREENSHOTS when it is set.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launch, mounted, noProblems, openPage, origin, screenshot } from './browser.js'

let chromium
beforeAll(async () => (chromium = await launch()))
afterAll(async () => chromium?.close())

const PAGES = [
  ['landing', '/'],
  ['signin-cn', '/login/signin-cn'],
  ['signin', '/login/signin'],
  ['signup', '/login/signup'],
  ['forget-password', '/login/forget-password'],
  ...['PrivacyPolicy', 'TermOfUse', 'PrivacyPolicy_CN', 'TermOfUse_CN', 'BusinessTerms_CN'].map((type) => [
    `document-${type}`,
    `/document/policy?type=${type}`,
  ]),
]

// Scrolls the page's scrolling box (the landing page's own, or the document) one window at a time,
// then back to the top; returns the number of windows.
async function scrollThrough(page, name) {
  const windows = await page.evaluate(() => {
    const box = document.querySelector('.home-page') ?? document.scrollingElement
    return Math.ceil(box.scrollHeight / window.innerHeight)
  })
  for (let i = 0; i < windows; i++) {
    await page.evaluate((i) => {
      const box = document.querySelector('.home-page') ?? document.scrollingElement
      box.scrollTop = i * window.innerHeight
    }, i)
    await page.waitForTimeout(name === 'landing' ? 1600 : 100)
    if (name === 'landing') await screenshot(page, `${name}-${i + 1}`)
  }
  await page.evaluate(() => ((document.querySelector('.home-page') ?? document.scrollingElement).scrollTop = 0))
  return windows
}

describe('every page', () => {
  it.each(PAGES)('%s (%s) loads all it shows under the policy', async (name, path) => {
    const tab = await openPage(chromium.browser, { viewport: { width: 1440, height: 750 } })
    tab.answerApi(() => ({ body: { status: 0, data: { exist: false } } }))
    const { page } = tab
    await page.goto(origin + path)
    await mounted(page)
    await page.waitForTimeout(500)
    await screenshot(page, name)
    expect(await scrollThrough(page, name)).toBeGreaterThan(0)
    const loaded = await page.evaluate(async () => {
      await document.fonts.ready
      const images = [...document.images]
      await Promise.all(images.map((img) => (img.complete ? null : new Promise((resolve) => img.addEventListener('load', resolve, { once: true })))))
      return {
        images: images.filter((img) => !(img.naturalWidth > 0)).map((img) => img.src),
        fonts: [...document.fonts].filter((font) => font.status === 'error').map((font) => font.family),
      }
    })
    expect(loaded).toEqual({ images: [], fonts: [] })
    expect(await tab.problems()).toEqual(noProblems)
    await tab.close()
  })
})
