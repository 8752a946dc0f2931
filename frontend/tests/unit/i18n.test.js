// The i18n instance: Chinese texts, English for keys the Chinese catalog lacks, the key itself for
// keys that neither has, and never a warning.
import { describe, expect, it, vi } from 'vitest'
import { i18n } from '@/i18n/index.js'

describe('i18n', () => {
  it('is in composition mode with locale "zh-CN" and fallback "en_US"', () => {
    expect(i18n.mode).toBe('composition')
    expect(i18n.global.locale.value).toBe('zh-CN')
    expect(i18n.global.fallbackLocale.value).toBe('en_US')
    expect(i18n.global.availableLocales.sort()).toEqual(['en_US', 'zh-CN', 'zh-TW'])
  })

  it.each([
    ['message.notifications', '通知'],
    ['captchaDialog.enterSixDigits', '请输入六位验证码。'],
    ['login.productName', 'Zorbel'],
    ['login.welcome', ''],
    ['probe.englishOnly', 'Only in English'],
    ['probe.nowhere', 'probe.nowhere'],
  ])('%s -> %s, silently', (key, text) => {
    i18n.global.mergeLocaleMessage('en_US', { probe: { englishOnly: 'Only in English' } })
    const warn = vi.spyOn(console, 'warn')
    expect(i18n.global.t(key)).toBe(text)
    expect(warn).not.toHaveBeenCalled()
  })

  it('the English catalog has every key of the Chinese one', () => {
    const keys = (tree, prefix = '') =>
      Object.entries(tree).flatMap(([k, v]) => (typeof v === 'object' ? keys(v, `${prefix}${k}.`) : [`${prefix}${k}`]))
    const english = new Set(keys(i18n.global.getLocaleMessage('en_US')))
    expect(keys(i18n.global.getLocaleMessage('zh-CN')).filter((k) => !english.has(k))).toEqual([])
  })
})
