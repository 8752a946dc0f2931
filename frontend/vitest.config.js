// Unit tests: the modules of src/ and the worklet in a simulated browser (jsdom).
import { defineConfig, mergeConfig } from 'vitest/config'
import viteConfig from './vite.config.js'

export default mergeConfig(
  viteConfig,
  defineConfig({
    test: {
      environment: 'jsdom',
      include: ['tests/unit/**/*.test.js'],
      restoreMocks: true,
      // Generous for a loaded two-core machine.
      testTimeout: 30000,
      unstubGlobals: true,
      // The widget kit's modules import their style sheets: let the build's pipeline load them.
      server: { deps: { inline: ['vuetify'] } },
    },
  }),
)
