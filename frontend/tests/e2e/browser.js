// Debian's Chromium through playwright-core with the tests' front door (the mock account API in front
// of the program's own serving code), and a page that records what the front end must never do:
// security-policy violations, uncaught errors and rejections, asset requests answered by the page
// shell (the HTML fallback), requests to any other origin.
import { mkdirSync } from 'node:fs'
import { join } from 'node:path'
import { chromium } from 'playwright-core'
import { inject } from 'vitest'
import { startFrontDoor } from './accountApi.js'

export const origin = inject('origin')
export const assetOrigin = inject('assetOrigin')

// playwright-core gives every launch a fresh, empty profile folder of its own and removes it at close.
// Its audio goes to no sound server: with none reachable, Chromium renders audio on a timer of its own,
// at the real rate, whatever sound server the test run started. The front door lives as long as the
// browser (one per test file).
let frontDoor = null
export async function launch() {
  frontDoor = await startFrontDoor(origin, assetOrigin)
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    env: { ...process.env, PULSE_SERVER: 'unix:/nonexistent/zorbel-no-sound-server' },
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--autoplay-policy=no-user-gesture-required',
    ],
  })
  return {
    browser,
    async close() {
      await browser.close()
      await frontDoor.close()
      frontDoor = null
    },
  }
}

// Runs in the page before its own scripts.
function watch() {
  window.__seen = { violations: [], rejections: [], console: [] }
  document.addEventListener('securitypolicyviolation', (e) =>
    window.__seen.violations.push(`${e.violatedDirective} ${e.blockedURI}`),
  )
  window.addEventListener('unhandledrejection', (e) => window.__seen.rejections.push(String(e.reason?.message ?? e.reason)))
}

export async function openPage(browser, { initScripts = [], viewport = { width: 1440, height: 900 } } = {}) {
  const context = await browser.newContext({ viewport })
  const page = await context.newPage()
  const problems = { errors: [], fallbacks: [], foreign: [] }
  const lines = []
  page.on('pageerror', (error) => problems.errors.push(error.message))
  page.on('console', (message) => lines.push(`${message.type()}: ${message.text()}`))
  page.on('request', (request) => {
    if (!request.url().startsWith(origin)) problems.foreign.push(request.url())
  })
  page.on('response', (response) => {
    const type = response.headers()['content-type'] ?? ''
    if (response.request().resourceType() !== 'document' && type.startsWith('text/html')) problems.fallbacks.push(response.url())
  })
  await page.addInitScript(watch)
  for (const script of initScripts) await page.addInitScript(script.fn, script.arg)
  // The account API of the test build is this origin; the tests answer it through the front door.
  const api = frontDoor.reset()
  return {
    page,
    lines,
    api,
    // fn({method, url, path, headers, body}) -> {status, body, contentType, headers}
    answerApi(fn) {
      frontDoor.answer(fn)
    },
    // Everything the page must not have done, after letting pending work settle.
    async problems() {
      await page.waitForTimeout(100)
      const seen = await page.evaluate(() => window.__seen)
      return { ...problems, violations: seen.violations, rejections: seen.rejections }
    },
    close: () => context.close(),
  }
}

export const noProblems = { errors: [], fallbacks: [], foreign: [], violations: [], rejections: [] }

// The application's router and stores, read through the mounted application.
export function appState(page) {
  return page.evaluate(() => {
    const app = document.getElementById('app').__vue_app__
    const { $router, $pinia } = app.config.globalProperties
    const route = $router.currentRoute.value
    const store = (id) => $pinia._s.get(id)
    const info = store('windowInfo')
    return {
      route: { name: route.name ?? null, path: route.path, query: route.query, matched: route.matched.length },
      windowInfo: info && { baseEnvInfo: { ...info.baseEnvInfo }, appVersion: info.appVersion },
      rendered: document.getElementById('app').children.length > 0,
    }
  })
}

// Waits for the application to mount and its first navigation to settle (a refused one never makes
// the router ready: then a moment is given).
export async function mounted(page) {
  await page.waitForFunction(() => document.getElementById('app')?.__vue_app__)
  await page.evaluate(() => {
    const router = document.getElementById('app').__vue_app__.config.globalProperties.$router
    return Promise.race([router.isReady().catch(() => {}), new Promise((resolve) => setTimeout(resolve, 2000))])
  })
}

export async function screenshot(page, name) {
  const folder = process.env.ZORBEL_SCREENSHOTS
  if (!folder) return
  mkdirSync(folder, { recursive: true })
  await page.screenshot({ path: join(folder, `${name}.png`) })
}
