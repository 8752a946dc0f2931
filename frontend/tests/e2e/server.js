// Starts the program's own serving code on the account API's origin of the test build
// (ZORBEL_FRONTEND_SERVER, ZORBEL_FRONTEND_PORT, set by CTest) and stops it after the tests.
import { spawn } from 'node:child_process'

export default async function serve({ provide }) {
  const binary = process.env.ZORBEL_FRONTEND_SERVER
  const port = process.env.ZORBEL_FRONTEND_PORT
  if (!binary || !port) throw new Error('ZORBEL_FRONTEND_SERVER and ZORBEL_FRONTEND_PORT must be set (run through CTest)')
  const server = spawn(binary, [port], { stdio: ['pipe', 'pipe', 'pipe'] })
  const log = []
  server.stderr.on('data', (chunk) => log.push(String(chunk)))
  await new Promise((resolve, reject) => {
    server.once('error', reject)
    server.once('exit', (code) => reject(new Error(`the asset server ended (${code}): ${log.join('')}`)))
    server.stdout.once('data', resolve)
  })
  provide('origin', `http://127.0.0.1:${port}`)
  return async () => {
    server.stdin.end()
    await new Promise((resolve) => {
      const timer = setTimeout(() => server.kill(), 5000)
      server.once('exit', () => resolve(clearTimeout(timer)))
    })
  }
}
