// The front end's build: Vue single-file components, the widget kit's theme and the pixel scale as static
// style sheets, the audio worklet copied under its fixed path, and the origins the native build was
// configured with.
// The output folder (dist/) becomes the program's compiled-in asset table.
import { fileURLToPath, URL } from 'node:url'
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import { buildOrigins } from './vite-plugins/origins.js'
import { widgetKitTheme } from './vite-plugins/widgetKitTheme.js'
import { standaloneWorklets } from './vite-plugins/standaloneWorklets.js'
import { pixelScale } from './vite-plugins/pixelScale.js'

export default defineConfig({
  plugins: [vue(), widgetKitTheme(), pixelScale(), standaloneWorklets()],
  define: {
    ...buildOrigins(process.env),
    // The i18n library in composition mode only, without its development tools.
    __VUE_I18N_LEGACY_API__: 'false',
    __VUE_I18N_FULL_INSTALL__: 'true',
    __INTLIFY_PROD_DEVTOOLS__: 'false',
  },
  resolve: {
    alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) },
  },
  build: {
    // The own origin's policy admits images and fonts only from the origin itself: never inline
    // an asset as a data URL.
    assetsInlineLimit: 0,
    // The main module carries the widget kit with every component (registered globally).
    chunkSizeWarningLimit: 2000,
  },
})
