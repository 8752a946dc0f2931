// Both editions in a browser, each with its own texts and links: the landing page's logo, header,
// download block and footer, and the account pages' forms. This build starts in the Chinese edition;
// the test switches the running page to the international one through the store field that selects it.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launch, mounted, noProblems, openPage, origin } from './browser.js'
import { field, routeName } from './ui.js'

let chromium
beforeAll(async () => (chromium = await launch()))
afterAll(async () => chromium?.close())

async function open(path) {
  const tab = await openPage(chromium.browser, { viewport: { width: 1440, height: 750 } })
  tab.answerApi(() => ({ status: 404 }))
  await tab.page.goto(origin + path)
  await mounted(tab.page)
  return tab
}

function switchToInternational(page) {
  return page.evaluate(() => {
    document.getElementById('app').__vue_app__.config.globalProperties.$pinia._s.get('windowInfo').isI18nVersion = true
  })
}

// The landing page as a reader meets it: each part's texts in document order, the logos, the marks'
// links and the documents the footer offers.
function landing(page) {
  return page.evaluate(() => {
    const texts = (selector) => {
      const root = document.querySelector(selector)
      if (!root) return null
      const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT)
      const found = []
      while (walker.nextNode()) if (walker.currentNode.textContent.trim()) found.push(walker.currentNode.textContent.trim())
      return found
    }
    return {
      logos: [...document.querySelectorAll('.logo-contener')].map((logo) => [
        logo.classList.contains('cn-logo') ? 'cn' : logo.classList.contains('i18n-logo') ? 'i18n' : '?',
        logo.querySelector('.logo-icon').getAttribute('src'),
        logo.querySelector('.logo-title').textContent,
      ]),
      header: texts('.header-btn'),
      download: {
        cn: texts('.download-cn'),
        i18n: texts('.download-i18n'),
        placeholder: document.querySelector('.download-i18n .email-input')?.getAttribute('placeholder') ?? null,
      },
      footer: texts('.footer-columns'),
      bottom: texts('.footer-bottom'),
      marks: [...document.querySelectorAll('.footer-marks a')].map((a) => a.getAttribute('href')),
      documents: [...document.querySelectorAll('.footer-document')].map((doc) => doc.textContent.trim()),
    }
  })
}

const CN_FOOTER = {
  footer: [
    'Zorbel',
    '面试助手',
    '客服时间：周一至周五 9:00 - 18:00',
    '上海市徐汇区示范路 88 号',
    '下载',
    'Windows 专业版',
    '网页版',
    '关于',
    '商务条款',
    '用户协议',
    '隐私政策',
    '联系我们',
    '地址：上海市徐汇区示范路 88 号',
    '邮箱：support@zorbel.com',
    '沪ICP备00000000号-1',
  ],
  bottom: ['沪ICP备00000000号-1', '© 2024 上海佐贝信息科技有限公司'],
  marks: ['https://weibo.com/zorbel', '', ''],
  documents: ['商务条款', '用户协议', '隐私政策'],
}

const I18N_FOOTER = {
  footer: [
    'Quil',
    'let',
    'Customer service: Monday to Friday, 9:00 - 18:00',
    '100 Example Street, Suite 500, San Francisco, CA 94105',
    'Download',
    'Windows professional edition',
    'macOS professional edition',
    'Web version',
    'About',
    'Business terms',
    'Terms of Use',
    'Privacy Policy',
    'Contact',
    '100 Example Street, Suite 500, San Francisco, CA 94105',
    'support@quillet.com',
  ],
  bottom: null,
  marks: ['https://x.com/', 'https://www.youtube.com/', 'https://www.instagram.com/'],
  documents: ['Terms of Use', 'Privacy Policy'],
}

describe('the landing page of each edition', () => {
  it('the Chinese edition: its logo, header, download block and footer', async () => {
    const tab = await open('/')
    expect(await landing(tab.page)).toEqual({
      logos: [
        ['cn', '/images/zorbel-logo.png', 'Zorbel面试助手'],
        ['cn', '/images/zorbel-logo.png', 'Zorbel面试助手'],
      ],
      header: ['使用教程', '登录', '免费注册'],
      download: { cn: ['网页版使用', '下载 Windows 专业版'], i18n: null, placeholder: null },
      ...CN_FOOTER,
    })
    expect(await tab.problems()).toEqual(noProblems)
    await tab.close()
  })

  it('the international edition: its logo, header, download block and footer, and where they lead', async () => {
    const tab = await open('/')
    const { page } = tab
    await switchToInternational(page)
    await page.waitForSelector('.download-i18n')
    expect(await landing(page)).toEqual({
      logos: [
        ['i18n', '/images/quillet-logo.png', 'Quillet'],
        ['i18n', '/images/quillet-logo.png', 'Quillet'],
      ],
      header: ['登录', '免费注册'],
      download: {
        cn: null,
        i18n: ['立即开始', '我们重视你的隐私，', '绝不向任何第三方出售你的数据', '。', '下载桌面客户端'],
        placeholder: '输入你的邮箱地址',
      },
      ...I18N_FOOTER,
    })

    for (const [label, type] of [
      ['Terms of Use', 'TermOfUse'],
      ['Privacy Policy', 'PrivacyPolicy'],
    ]) {
      await page.click(`.footer-document:text-is("${label}")`)
      await page.waitForURL(`${origin}/document/policy?type=${type}`)
      await page.goBack()
      await page.waitForSelector('.home-footer')
    }

    // Sign-in leads through the route "login" to the e-mail sign-in page; the address field of the
    // download block goes along.
    await page.click('.header-btn .sign-in-entry')
    await page.waitForURL(`${origin}/login/signin`)
    expect(await routeName(page)).toBe('login-signin')
    expect(await page.getAttribute('.login-entry .logo-contener', 'class')).toContain('i18n-logo')
    await page.goBack()
    await page.fill('.download-i18n .email-input', 'ada@example.com')
    await page.click('.download-i18n .email-pill .global-btn')
    await page.waitForURL(`${origin}/login/signin?email=ada@example.com`)
    expect(await field(page, '.email-input').inputValue()).toBe('ada@example.com')
    expect(await tab.problems()).toEqual(noProblems)
    await tab.close()
  })
})

// The account page's rows in order (by the class that names each), its button and its agreement line
// with the documents it links.
function form(page) {
  return page.evaluate(() => {
    const ROWS = [
      'google-button',
      'login-separator',
      'phone-input',
      'email-input',
      'password-input',
      'confirmation-input',
      'code-input',
      'opt-in-checkbox',
      'login-btn',
      'agreement-line',
      'to-sign-up',
    ]
    const page = document.querySelector('.login-page')
    const line = page.querySelector('.agreement-line')
    return {
      rows: [...page.children].map((row) => ROWS.find((name) => row.classList.contains(name) || row.querySelector(`.${name}`))).filter(Boolean),
      button: page.querySelector('.login-btn').textContent.trim(),
      agreement: line.textContent,
      links: [...line.querySelectorAll('.agreement-link')].map((link) => link.dataset.type),
    }
  })
}

const ENGLISH_LINKS = ['TermOfUse', 'PrivacyPolicy']

describe('the account pages of each edition', () => {
  it.each([
    [
      '/login/signin-cn',
      {
        rows: ['phone-input', 'code-input', 'login-btn', 'agreement-line'],
        button: '登录',
        agreement: '登录即表示您已阅读并同意《用户协议》和《隐私政策》',
        links: ['TermOfUse_CN', 'PrivacyPolicy_CN'],
      },
    ],
    [
      '/login/signin',
      {
        rows: ['google-button', 'login-separator', 'email-input', 'password-input', 'opt-in-checkbox', 'login-btn', 'agreement-line', 'to-sign-up'],
        button: 'Sign in',
        agreement: 'By signing in, you agree to our Terms of Use and Privacy Policy.',
        links: ENGLISH_LINKS,
      },
    ],
    [
      '/login/signup',
      {
        rows: [
          'google-button',
          'login-separator',
          'email-input',
          'password-input',
          'confirmation-input',
          'code-input',
          'opt-in-checkbox',
          'login-btn',
          'agreement-line',
        ],
        button: 'Sign up',
        agreement: 'By signing up, you agree to our Terms of Use and Privacy Policy.',
        links: ENGLISH_LINKS,
      },
    ],
    [
      '/login/forget-password',
      {
        rows: ['email-input', 'code-input', 'password-input', 'confirmation-input', 'opt-in-checkbox', 'login-btn', 'agreement-line'],
        button: 'Confirm',
        agreement: 'By continuing, you agree to our Terms of Use and Privacy Policy.',
        links: ENGLISH_LINKS,
      },
    ],
  ])('%s shows its own rows, button and agreement', async (path, want) => {
    const tab = await open(path)
    expect(await form(tab.page)).toEqual(want)
    expect(await tab.problems()).toEqual(noProblems)
    await tab.close()
  })
})
