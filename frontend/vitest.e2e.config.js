// Browser tests: the built front end as the program serves it (tests/frontend/asset_server_main.cpp:
// the compiled-in asset table and the security-policy header), driven in Debian's Chromium.
import { defineConfig } from 'vitest/config'

export default defineConfig({
  test: {
    environment: 'node',
    include: ['tests/e2e/**/*.test.js'],
    globalSetup: ['tests/e2e/server.js'],
    // One Chromium at a time: the machine may have only two cores.
    fileParallelism: false,
    testTimeout: 60000,
    hookTimeout: 60000,
  },
})
