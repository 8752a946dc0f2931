// The widget kit's theme as a static style sheet. At run time the kit would write its theme into a
// <style> element, which the own origin's security policy refuses (no 'unsafe-inline' style source).
// The same text is made here, by the kit itself from the same options, and shipped with the main
// style sheet; src/plugins/widgetKit.js keeps the kit from writing it again at run time.
import { fileURLToPath, pathToFileURL, URL } from 'node:url'
import { virtualModule } from './virtualModule.js'

// The style sheet text the kit makes for `themeOptions`.
export async function themeStyleSheet(themeOptions) {
  const { createVuetify } = await import('vuetify')
  return createVuetify({ theme: themeOptions }).theme.styles.value
}

export function widgetKitTheme() {
  const optionsFile = fileURLToPath(new URL('../src/plugins/theme.js', import.meta.url))
  return virtualModule('zorbel-widget-kit-theme', 'virtual:widget-kit-theme.css', async function () {
    this.addWatchFile(optionsFile)
    const { themeOptions } = await import(`${pathToFileURL(optionsFile).href}?t=${Date.now()}`)
    return themeStyleSheet(themeOptions)
  })
}
