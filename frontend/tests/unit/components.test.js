// The shared page components and helpers: message box, link opener, logo click, layouts, and the
// widget kit's theme that ships as a static style sheet.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createApp, h, nextTick } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import { showMessage } from '@/components/message/showMessage.js'
import { openLink } from '@/utils/openLink.js'
import { logoTitleClick } from '@/components/logo/logoTitle.js'
import { routerIns } from '@/router/index.js'
import { useAppInfoStore } from '@/stores/windowInfo.js'
import TwoSlotLayout from '@/components/layouts/TwoSlotLayout.vue'
import GlobalButton from '@/components/GlobalButton.vue'
import CenterText from '@/components/CenterText.vue'
import { installWidgetKit, vuetify } from '@/plugins/widgetKit.js'
import { themeOptions } from '@/plugins/theme.js'
import { themeStyleSheet } from '../../vite-plugins/widgetKitTheme.js'
import { standInShell } from './shellStandIn.js'

// What the widget kit needs of a browser that the simulated one lacks.
beforeEach(() => {
  vi.stubGlobal(
    'ResizeObserver',
    class {
      observe() {}
      unobserve() {}
      disconnect() {}
    },
  )
  vi.stubGlobal('visualViewport', { width: 1440, height: 900, addEventListener() {}, removeEventListener() {} })
  setActivePinia(createPinia())
})
afterEach(() => {
  document.body.innerHTML = ''
})

function mount(component, props, slots) {
  const element = document.createElement('div')
  document.body.appendChild(element)
  const app = createApp({ render: () => h(component, props, slots) })
  installWidgetKit(app)
  app.mount(element)
  return element
}

describe('showMessage', () => {
  it('shows the title "通知" and one line per text, and ends itself after its timeout', async () => {
    vi.useFakeTimers()
    const onClose = vi.fn()
    showMessage({ message: ['first line', 'second line'], onClose })
    await nextTick()
    await nextTick()
    const box = document.querySelector('.custom-message-snackbar')
    expect(box).not.toBeNull()
    expect(box.querySelector('.message-title').textContent).toBe('通知')
    expect([...box.querySelectorAll('.message-line')].map((e) => e.textContent)).toEqual(['first line', 'second line'])
    expect(box.querySelector('.mdi-information-outline')).not.toBeNull()
    await vi.advanceTimersByTimeAsync(1999)
    expect(onClose).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(2)
    expect(onClose).toHaveBeenCalledTimes(1)
    expect(document.querySelector('.message-title')).toBeNull()
    vi.useRealTimers()
  })

  it('closes by its icon, with the given title and a single message', async () => {
    const onClose = vi.fn()
    showMessage({ title: 'Saved', message: 'done', timeout: 60000, onClose })
    await nextTick()
    await nextTick()
    expect(document.querySelector('.message-title').textContent).toBe('Saved')
    document.querySelector('.message-close').click()
    expect(onClose).toHaveBeenCalledTimes(1)
    expect(document.querySelector('.custom-message-snackbar')).toBeNull()
  })
})

describe('openLink', () => {
  it('inside the shell asks "plugin:shell|open" and only logs a refusal', async () => {
    const calls = standInShell({ 'plugin:shell|open': () => null })
    const log = vi.spyOn(console, 'log').mockImplementation(() => {})
    await openLink('https://example.com/terms')
    expect(calls).toEqual([['plugin:shell|open', { path: 'https://example.com/terms' }]])
    expect(log).toHaveBeenCalledWith(null)
    standInShell({})
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    await expect(openLink('https://example.com/x')).resolves.toBeUndefined()
    expect(error).toHaveBeenCalledWith('openLink', 'url', 'Command plugin:shell|open not found')
  })

  it('in a browser clicks a link that opens a new tab, and removes it', async () => {
    const clicked = []
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function () {
      clicked.push([this.href, this.target, this.isConnected])
    })
    await openLink('https://example.com/terms')
    expect(clicked).toEqual([['https://example.com/terms', '_blank', true]])
    expect(document.querySelector('a')).toBeNull()
  })
})

describe('the logo title', () => {
  it('in a browser returns to the landing page', async () => {
    vi.spyOn(console, 'log').mockImplementation(() => {})
    await routerIns.replace('/document/policy')
    await logoTitleClick('https://app.zorbel.com')
    expect(routerIns.currentRoute.value.name).toBe('Home')
  })

  it('inside the shell opens the web site and the page stays', async () => {
    const calls = standInShell({ 'plugin:shell|open': () => null })
    vi.spyOn(console, 'log').mockImplementation(() => {})
    await routerIns.replace('/document/policy')
    useAppInfoStore().setPlatform('Desktop-Windows')
    await logoTitleClick('https://app.zorbel.com')
    expect(calls).toEqual([['plugin:shell|open', { path: 'https://app.zorbel.com' }]])
    expect(routerIns.currentRoute.value.name).toBe('document-policy')
  })
})

describe('layouts and styled blocks', () => {
  it.each([
    [300, '300px'],
    ['50%', '50%'],
    [undefined, '100vw'],
  ])('TwoSlotLayout width %j -> %s, left slot, spacer, right slot', (width, css) => {
    const element = mount(TwoSlotLayout, { width }, { left: () => h('i', 'L'), right: () => h('b', 'R') })
    const row = element.querySelector('.two-slot-layout')
    expect(row.style.width).toBe(css)
    expect(row.style.height).toBe('115px')
    expect([...row.children].map((e) => e.tagName)).toEqual(['I', 'DIV', 'B'])
  })

  it('GlobalButton: height, width and colour win over styles; other attributes pass through', () => {
    const onClick = vi.fn()
    const element = mount(
      GlobalButton,
      { styles: { color: 'red', height: '1px', margin: '3px' }, height: '60px', width: '150px', onClick },
      { default: () => 'Go' },
    )
    const button = element.querySelector('button.global-btn.rounded-pill')
    expect(button.style.height).toBe('60px')
    expect(button.style.lineHeight).toBe('60px')
    expect(button.style.width).toBe('150px')
    expect(button.style.margin).toBe('3px')
    expect(button.style.color).toBe('rgb(255, 255, 255)')
    button.click()
    expect(onClick).toHaveBeenCalledTimes(1)
    expect(button.textContent).toContain('Go')
  })

  it('CenterText: centred with automatic margins unless told otherwise', () => {
    const centred = mount(CenterText, { width: '500px', fontSize: '36px' }, { default: () => 'Hi' })
    const block = centred.querySelector('.center-text-2')
    expect([block.style.maxWidth, block.style.fontSize, block.style.marginLeft, block.style.textAlign]).toEqual([
      '500px',
      '36px',
      'auto',
      'center',
    ])
    const plain = mount(CenterText, { center: false }, { default: () => 'Hi' })
    expect(plain.querySelector('.center-text-2').style.textAlign).toBe('')
  })
})

describe('the widget kit', () => {
  it('writes no <style> element: its theme ships as the same text in a static style sheet', async () => {
    mount(GlobalButton, {}, { default: () => 'x' })
    expect(document.querySelectorAll('style')).toHaveLength(0)
    expect(await themeStyleSheet(themeOptions)).toBe(vuetify.theme.styles.value)
    expect(vuetify.theme.styles.value).toContain('--v-theme-font-color-1: 23,15,73')
    expect(vuetify.theme.current.value.dark).toBe(false)
    expect(vuetify.theme.name.value).toBe('myCustomDarkTheme')
  })
})
