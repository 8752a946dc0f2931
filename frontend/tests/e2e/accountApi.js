// The front door of the browser tests, on the account API's origin of the test build: a loopback HTTP
// server that answers "/v2/auth/..." as the mock account API (each request recorded exactly as it
// arrived, each answer given by the test) and passes every other request through, unchanged both
// ways, to the program's own serving code (server.js). The page's account requests thereby stay on
// its own origin, as the policy's connect-src asks.
import http from 'node:http'

const API = '/v2/auth/'

function readBody(request) {
  return new Promise((resolve, reject) => {
    const chunks = []
    request.on('data', (chunk) => chunks.push(chunk))
    request.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')))
    request.on('error', reject)
  })
}

function passThrough(request, response, assetOrigin) {
  const target = new URL(request.url, assetOrigin)
  const upstream = http.request(
    target,
    { method: request.method, headers: { ...request.headers, host: target.host }, agent: false },
    (answer) => {
      response.writeHead(answer.statusCode, answer.rawHeaders)
      answer.pipe(response)
    },
  )
  upstream.on('error', (error) => {
    response.writeHead(502, { 'Content-Type': 'text/plain' })
    response.end(`front door: ${error.message}`)
  })
  request.pipe(upstream)
}

// Listens on `origin`'s port. `answer(request)` gives {status = 200, body = '', contentType =
// 'application/json', headers = {}} for each API request ({method, url, path, headers, body}; body
// null when empty); a body that is not text is sent as JSON.
export async function startFrontDoor(origin, assetOrigin) {
  let answer = () => ({ status: 404, body: '' })
  let seen = []
  const server = http.createServer(async (request, response) => {
    if (!request.url.startsWith(API)) return passThrough(request, response, assetOrigin)
    const body = await readBody(request)
    const record = { method: request.method, url: origin + request.url, path: request.url, headers: request.headers, body: body || null }
    seen.push(record)
    try {
      const { status = 200, body: out = '', contentType = 'application/json', headers = {} } = (await answer(record)) ?? {}
      const text = typeof out === 'string' || Buffer.isBuffer(out) ? out : JSON.stringify(out)
      response.writeHead(status, { 'Content-Type': contentType, ...headers })
      response.end(text)
    } catch (error) {
      response.writeHead(500, { 'Content-Type': 'text/plain' })
      response.end(String(error))
    }
  })
  await new Promise((resolve, reject) => {
    server.once('error', reject)
    server.listen(Number(new URL(origin).port), '127.0.0.1', resolve)
  })
  return {
    // A fresh record list and answer for each tab.
    reset(fn = () => ({ status: 404, body: '' })) {
      answer = fn
      seen = []
      return seen
    },
    answer(fn) {
      answer = fn
    },
    seen: () => seen,
    close() {
      server.closeAllConnections()
      return new Promise((resolve) => server.close(resolve))
    },
  }
}
