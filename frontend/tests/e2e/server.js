// Starts the program's own serving code (ZORBEL_FRONTEND_SERVER, set by CTest) on a free loopback port
// and stops it after the tests. The pages are opened on the account API's origin of the test build
// (port ZORBEL_FRONTEND_PORT), where each test file runs its front door (accountApi.js): the mock
// account API, and everything else passed through to this server.
import { spawn } from 'node:child_process'
import { createServer } from 'node:net'

// A port that was free a moment ago.
function freePort() {
  return new Promise((resolve, reject) => {
    const probe = createServer()
    probe.once('error', reject)
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address()
      probe.close(() => resolve(port))
    })
  })
}

export default async function serve({ provide }) {
  const binary = process.env.ZORBEL_FRONTEND_SERVER
  const port = process.env.ZORBEL_FRONTEND_PORT
  if (!binary || !port) throw new Error('ZORBEL_FRONTEND_SERVER and ZORBEL_FRONTEND_PORT must be set (run through CTest)')
  const assetPort = await freePort()
  const server = spawn(binary, [String(assetPort)], { stdio: ['pipe', 'pipe', 'pipe'] })
  const log = []
  server.stderr.on('data', (chunk) => log.push(String(chunk)))
  await new Promise((resolve, reject) => {
    server.once('error', reject)
    server.once('exit', (code) => reject(new Error(`the asset server ended (${code}): ${log.join('')}`)))
    server.stdout.once('data', resolve)
  })
  provide('origin', `http://127.0.0.1:${port}`)
  provide('assetOrigin', `http://127.0.0.1:${assetPort}`)
  return async () => {
    server.stdin.end()
    await new Promise((resolve) => {
      const timer = setTimeout(() => server.kill(), 5000)
      server.once('exit', () => resolve(clearTimeout(timer)))
    })
  }
}
