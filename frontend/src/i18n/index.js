// The i18n instance: composition mode, locale "zh-CN" with "en_US" as fallback (the locale keys are
// spelled that way), translation function injected into every template, no warnings. Nothing changes
// the locale at run time.
import { createI18n } from 'vue-i18n'
import zh_CN from './zh_CN/index.js'
import en_US from './en_US/index.js'
import zh_TW from './zh_TW.js'

export const i18n = createI18n({
  legacy: false,
  locale: 'zh-CN',
  fallbackLocale: 'en_US',
  globalInjection: true,
  missingWarn: false,
  fallbackWarn: false,
  silentTranslationWarn: true,
  silentFallbackWarn: true,
  messages: { 'zh-CN': zh_CN, en_US, 'zh-TW': zh_TW },
})
