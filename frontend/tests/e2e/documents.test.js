// The document viewer in a browser on the program's own origin: the five documents, the not-found
// text, the back button, and the viewer's markdown renderings row by row, with raw markup that must
// never run.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launch, mounted, noProblems, openPage, origin } from './browser.js'

let chromium
beforeAll(async () => (chromium = await launch()))
afterAll(async () => chromium?.close())

async function open(path) {
  const tab = await openPage(chromium.browser, { viewport: { width: 1440, height: 750 } })
  await tab.page.goto(origin + path)
  await mounted(tab.page)
  await tab.page.waitForSelector('.markdown-preview')
  return tab
}

describe('documents', () => {
  it.each([
    ['PrivacyPolicy', 'Privacy Policy', 'DRAFT FOR LEGAL REVIEW'],
    ['TermOfUse', 'Term Of Use', 'DRAFT FOR LEGAL REVIEW'],
    ['PrivacyPolicy_CN', 'Zorbel 隐私政策', '草案'],
    ['TermOfUse_CN', 'Zorbel 用户协议', '草案'],
    ['BusinessTerms_CN', 'Zorbel 商务条款', '草案'],
  ])('type=%s shows "%s", marked as a draft', async (type, heading, draft) => {
    const tab = await open(`/document/policy?type=${type}`)
    const shown = await tab.page.evaluate(() => {
      const body = document.querySelector('.markdown-body')
      const margins = (wide) =>
        [...body.querySelectorAll(`p.${wide ? 'md-p-wide' : 'md-p'}`)].map((p) => getComputedStyle(p).marginTop)
      return {
        first: body.firstElementChild.textContent,
        heading: body.querySelector('h1').textContent,
        size: body.textContent.length,
        letterItems: [...body.querySelectorAll('p')].filter((p) => /^[a-z]\.\s/.test(p.textContent)).length,
        wide: margins(true),
        narrow: [...new Set(margins(false))],
      }
    })
    expect(shown.first).toContain(draft)
    expect(shown.heading).toBe(heading)
    expect(shown.size).toBeGreaterThan(4000)
    expect(shown.wide).toHaveLength(shown.letterItems)
    expect(new Set(shown.wide)).toEqual(new Set(shown.wide.length ? ['10px'] : []))
    expect(shown.narrow).toEqual(['5px'])
    expect(await tab.problems()).toEqual(noProblems)
    await tab.close()
  })

  it.each(['/document', '/document/policy', '/document/policy?type=privacy', '/document/policy?type=__proto__'])(
    '%s shows "sorry, not found doc!"',
    async (path) => {
      const tab = await open(path)
      expect(await tab.page.$$eval('.markdown-body > *', (parts) => parts.map((p) => p.outerHTML))).toEqual([
        '<p class="md-p">sorry, not found doc!</p>',
      ])
      expect(await tab.problems()).toEqual(noProblems)
      await tab.close()
    },
  )

  it('the viewer\'s module, with the markdown renderer and the documents, loads only when its route is first entered', async () => {
    const tab = await openPage(chromium.browser, { viewport: { width: 1440, height: 750 } })
    const { page } = tab
    const scripts = []
    page.on('request', (request) => request.resourceType() === 'script' && scripts.push(new URL(request.url()).pathname))
    await page.goto(`${origin}/`)
    await mounted(page)
    await page.waitForSelector('.home-footer')
    const viewer = /^\/assets\/DocumentView-[\w-]{8}\.js$/
    expect(scripts.filter((path) => viewer.test(path))).toEqual([])
    await page.click('.footer-document[data-type="TermOfUse_CN"]')
    await page.waitForSelector('.markdown-body h1')
    expect(scripts.filter((path) => viewer.test(path))).toHaveLength(1)
    await tab.close()
  })

  it('the back button returns to the page that opened the viewer', async () => {
    const tab = await openPage(chromium.browser, { viewport: { width: 1440, height: 750 } })
    const { page } = tab
    await page.goto(`${origin}/`)
    await mounted(page)
    await page.click('.footer-document[data-type="PrivacyPolicy_CN"]')
    await page.waitForURL(`${origin}/document/policy?type=PrivacyPolicy_CN`)
    await page.waitForSelector('.markdown-body h1')
    await page.click('.back-button')
    await page.waitForURL(`${origin}/`)
    await page.waitForSelector('.home-page')
    expect(await tab.problems()).toEqual(noProblems)
    await tab.close()
  })
})

// Gives the viewer's MarkdownPreview another text: the built module offers no other way in, so the
// test finds the component in the application's tree and sets its property as a parent would.
function setPreviewText(text) {
  const find = (vnode) => {
    if (!vnode) return null
    if (vnode.component) return vnode.type.__name === 'MarkdownPreview' ? vnode.component : find(vnode.component.subTree)
    for (const child of Array.isArray(vnode.children) ? vnode.children : []) {
      const found = find(child)
      if (found) return found
    }
    return null
  }
  find(document.getElementById('app')._vnode).props.modelValue = text
  // The component renders again on the framework's next tick.
  return new Promise((resolve) => setTimeout(resolve))
}

async function render(page, markdown) {
  await page.evaluate(setPreviewText, markdown)
}

// What the rendered element shows: its tag, classes and the computed values the renderings set.
function describeAll(selector) {
  return [...document.querySelectorAll(`.markdown-body ${selector}`)].map((e) => {
    const style = getComputedStyle(e)
    return {
      tag: e.tagName.toLowerCase(),
      class: e.className,
      text: e.textContent,
      margin: `${style.marginTop} ${style.marginRight} ${style.marginBottom} ${style.marginLeft}`,
      padding: style.paddingLeft,
      weight: style.fontWeight,
      fontStyle: style.fontStyle,
      color: style.color,
      radius: style.borderTopLeftRadius,
      border: style.borderTop,
    }
  })
}

describe('markdown renderings', () => {
  let tab
  beforeAll(async () => {
    tab = await open('/document/policy?type=nothing')
    tab.page.on('dialog', (dialog) => dialog.dismiss())
  })
  afterAll(async () => tab.close())

  it.each([
    [
      'headings of levels 1 to 6 hold their raw text, with margins by level',
      '# One **raw**\n## Two\n### Three\n#### Four\n##### Five\n###### Six',
      'h1, h2, h3, h4, h5, h6',
      [
        { tag: 'h1', text: 'One **raw**', margin: '40px 0px 40px 0px' },
        { tag: 'h2', text: 'Two', margin: '30px 0px 30px 0px' },
        { tag: 'h3', text: 'Three', margin: '25px 0px 25px 0px' },
        { tag: 'h4', text: 'Four', margin: '20px 0px 20px 0px' },
        { tag: 'h5', text: 'Five', margin: '15px 0px 15px 0px' },
        { tag: 'h6', text: 'Six', margin: '10px 0px 10px 0px' },
      ],
    ],
    [
      'a paragraph beginning "a. " gets the 10-pixel margin, others 5; a line break stays one',
      'a. wide one\n\nA. narrow one\n\nplain line\nnext line',
      'p',
      [
        { tag: 'p', text: 'a. wide one', margin: '10px 10px 10px 10px' },
        { tag: 'p', text: 'A. narrow one', margin: '5px 5px 5px 5px' },
        { tag: 'p', text: 'plain line\nnext line', margin: '5px 5px 5px 5px' },
      ],
    ],
    [
      'bold and italic inside a paragraph keep their place as classed spans',
      'some **strong** and *slanted* words',
      'p > span',
      [
        { tag: 'span', class: 'custom-strong', text: 'strong', weight: '700', color: 'rgb(74, 74, 74)' },
        { tag: 'span', class: 'custom-em', text: 'slanted', fontStyle: 'italic', color: 'rgb(106, 106, 106)' },
      ],
    ],
    [
      'a block quote is an italic span of its raw text',
      '> quoted **words**\n> second line',
      '.custom-em',
      [{ tag: 'span', text: 'quoted **words**\nsecond line', fontStyle: 'italic' }],
    ],
    [
      'a horizontal rule has 20-pixel margins and a 1-pixel line',
      'above\n\n---\n\nbelow',
      'hr',
      [{ tag: 'hr', class: 'custom-hr', margin: '20px 0px 20px 0px', border: '1px solid rgb(224, 224, 224)' }],
    ],
    [
      'lists have 20 pixels of padding, 10/20-pixel margins, items 5 pixels apart',
      '- one\n- two\n\n3. three\n4. four',
      'ul, ol, li + li',
      [
        { tag: 'ul', class: 'md-list', padding: '20px', margin: '10px 20px 10px 20px' },
        { tag: 'li', text: 'two', margin: '5px 0px 0px 0px' },
        { tag: 'ol', class: 'md-list', padding: '20px', margin: '10px 20px 10px 20px' },
        { tag: 'li', text: 'four', margin: '5px 0px 0px 0px' },
      ],
    ],
    [
      'a code block is coloured by its language, "plaintext" when unknown, with 10-pixel corners',
      '```java\nint x = 1;\n```\n\n~~~nosuch\nplain <b>text</b>\n~~~',
      'pre, pre > code',
      [
        { tag: 'pre', class: 'md-code', margin: '10px 0px 10px 0px', radius: '10px' },
        { tag: 'code', class: 'hljs language-java', text: 'int x = 1;\n' },
        { tag: 'pre', class: 'md-code' },
        { tag: 'code', class: 'hljs language-plaintext', text: 'plain <b>text</b>\n' },
      ],
    ],
    ['inline code is a classed code element', 'call `run()` now', 'p > code', [{ tag: 'code', class: 'custom-inline-code', text: 'run()' }]],
    [
      'raw markup starting "<code" loses its tags and is coloured by language detection',
      '<code>const answer = 42;</code>\n\nbefore <code>let a = 1</code> after\n\n<code>\nlet b = 2\n</code>',
      'code',
      [
        { tag: 'code', class: 'hljs language-plaintext', text: 'const answer = 42;' },
        { tag: 'code', class: 'hljs language-plaintext', text: 'let a = 1' },
        { tag: 'code', class: 'hljs language-plaintext', text: 'let b = 2' },
      ],
    ],
    ['other raw markup passes with underlines as classed spans', 'a <u>marked</u> word', 'p > *', [{ tag: 'span', class: 'custom-underline', text: 'marked' }]],
    ['a "markdown" fence renders its content as markdown', '```markdown\n# Inside\n```\nafter', 'h1, p, pre', [
      { tag: 'h1', text: 'Inside' },
      { tag: 'p', text: 'after' },
    ]],
  ])('%s', async (_, markdown, selector, want) => {
    await render(tab.page, markdown)
    const got = await tab.page.evaluate(describeAll, selector)
    expect(got).toHaveLength(want.length)
    want.forEach((w, i) => expect(got[i]).toMatchObject(w))
    expect(await tab.problems()).toEqual(noProblems)
  })

  it('numbered lists start at their first number; task items are disabled checkboxes, ticked when done', async () => {
    await render(tab.page, '3. three\n4. four\n\n- [x] done\n- [ ] open')
    const got = await tab.page.evaluate(() => ({
      start: document.querySelector('.markdown-body ol').start,
      boxes: [...document.querySelectorAll('.markdown-body li input')].map((box) => [box.type, box.disabled, box.checked]),
      code: document.querySelector('.markdown-body code'),
    }))
    expect(got).toEqual({ start: 3, boxes: [['checkbox', true, true], ['checkbox', true, false]], code: null })
  })

  it('raw markup never runs: no script, no event handler, no javascript: link, no style attribute', async () => {
    await render(
      tab.page,
      [
        '<script>window.__owned = "script"</script>',
        '',
        '<b id="hover" onmouseover="window.__owned = \'handler\'">hover</b> <a id="link" href="javascript:window.__owned=\'link\'">link</a>',
        '<span id="styled" style="color: red">styled</span> <img id="image" src="/images/zorbel-logo.png" onload="window.__owned = \'image\'">',
        '',
        '[markdown link](javascript:window.__owned=\'md\')',
        '',
        '<iframe srcdoc="<script>parent.__owned = \'frame\'</script>"></iframe>',
      ].join('\n'),
    )
    await tab.page.hover('#hover')
    await tab.page.click('#link')
    await tab.page.click('text=markdown link').catch(() => {})
    await tab.page.waitForTimeout(300)
    const got = await tab.page.evaluate(() => {
      const body = document.querySelector('.markdown-body')
      return {
        owned: window.__owned ?? null,
        scripts: body.querySelectorAll('script, iframe').length,
        handlers: [...body.querySelectorAll('*')].flatMap((e) => e.getAttributeNames().filter((n) => n.startsWith('on') || n === 'style')),
        hrefs: [...body.querySelectorAll('a')].map((a) => a.getAttribute('href')),
        styled: body.querySelector('#styled').textContent,
        imageLoaded: body.querySelector('#image').complete,
      }
    })
    // The markdown link to javascript: stays text: the renderer refuses such links.
    expect(got).toEqual({ owned: null, scripts: 0, handlers: [], hrefs: [null], styled: 'styled', imageLoaded: true })
    // The only reports are the policy refusing the inline handlers and style while the sanitiser
    // parses the markup (the browser checks even an inert document against the page's policy).
    const { violations, ...rest } = await tab.problems()
    expect({ ...rest, violations: [] }).toEqual(noProblems)
    expect([...new Set(violations)].sort()).toEqual(['script-src-attr inline', 'style-src-attr inline'])
  })

  it('a text that cannot be rendered shows "解析错误" and logs the error', async () => {
    await tab.page.evaluate(setPreviewText, 42)
    await tab.page.waitForSelector('.markdown-error')
    expect(await tab.page.textContent('.markdown-preview')).toBe('解析错误')
    expect(tab.lines.some((line) => line.startsWith('error: Markdown 解析错误:'))).toBe(true)
  })
})
