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
      unstubGlobals: true,
    },
  }),
)
