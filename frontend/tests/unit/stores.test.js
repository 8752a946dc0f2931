// The persisted "loginToken" store (what it reads back, what it discards) and "rotationStore".
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createApp, nextTick } from 'vue'
import { setActivePinia } from 'pinia'
import { createStores } from '@/stores/persistence.js'
import { useLoginToken } from '@/stores/loginToken.js'
import { useRotationStore } from '@/stores/rotation.js'

// The store library applies its plugins once it is installed in an application.
beforeEach(() => {
  localStorage.clear()
  const stores = createStores()
  createApp({}).use(stores)
  setActivePinia(stores)
})

function setInnerWidth(width) {
  Object.defineProperty(window, 'innerWidth', { value: width, configurable: true })
}

describe('store "loginToken"', () => {
  it('reads its token back and writes the whole state after every change', async () => {
    localStorage.setItem('loginToken', '{"token":"kept"}')
    const store = useLoginToken()
    expect(store.getLoginToken()).toBe('kept')
    await store.setLoginToken('new')
    await nextTick()
    expect(localStorage.getItem('loginToken')).toBe('{"token":"new"}')
    store.clearToken()
    await nextTick()
    expect(localStorage.getItem('loginToken')).toBe('{"token":""}')
  })

  it.each([
    ['not JSON', '{"token":"cut', 'not JSON'],
    ['JSON text of a text', '"tok"', 'not a record'],
    ['null', 'null', 'not a record'],
    ['a list', '["tok"]', 'not a record'],
    ['a token that is no text', '{"token":42}', '"token" is not a text'],
    ['a missing token', '{"other":"x"}', '"token" is not a text'],
  ])('%s is discarded with one warning; the store starts empty', (_, text, why) => {
    localStorage.setItem('loginToken', text)
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const store = useLoginToken()
    expect(store.token).toBe('')
    expect(warn.mock.calls).toEqual([[`Discarding the stored "loginToken": ${why}`]])
    expect(localStorage.getItem('loginToken')).toBeNull()
  })
})

describe('store "rotationStore"', () => {
  it.each([
    [1000, false],
    [1001, true],
    [640, false],
  ])('inner width %i -> isHorizontal %s, measured again on resize', (width, horizontal) => {
    const replaced = vi.fn()
    window.onresize = replaced
    setInnerWidth(1400)
    const store = useRotationStore()
    expect(store.isHorizontal).toBe(true)
    store.init()
    expect(store.isHorizontal).toBe(true)
    setInnerWidth(width)
    // (The simulated window does not run its onresize handler for a dispatched event: call it.)
    window.onresize(new Event('resize'))
    expect(store.isHorizontal).toBe(horizontal)
    expect(replaced).not.toHaveBeenCalled()
    expect(store.isHorizontalDirection).toBe(false)
  })
})
