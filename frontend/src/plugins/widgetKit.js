// The widget-kit instance: every component and directive registered globally, the "mdi" icon font
// as the default icon set, and the theme myCustomDarkTheme. Installed in the application and in every
// message box's own application instance.
import 'vuetify/styles'
import '@mdi/font/css/materialdesignicons.css'
import 'virtual:widget-kit-theme.css'
import { createVuetify } from 'vuetify'
import * as components from 'vuetify/components'
import * as directives from 'vuetify/directives'
import { aliases, mdi } from 'vuetify/iconsets/mdi'
import { themeOptions } from './theme.js'

export const vuetify = createVuetify({
  components,
  directives,
  icons: { defaultSet: 'mdi', aliases, sets: { mdi } },
  theme: themeOptions,
})

// The kit hands its theme style sheet to a head manager when the application provides one, instead of
// writing a <style> element. This one takes it and writes nothing: the same text is already in the
// main style sheet (virtual:widget-kit-theme.css), and the theme never changes at run time.
const staticThemeHead = {
  push() {
    return { patch() {} }
  },
}

export function installWidgetKit(app) {
  app.provide('usehead', staticThemeHead)
  app.use(vuetify)
}
