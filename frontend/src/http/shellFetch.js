// fetch() through the desktop shell's HTTP plugin: the request is described ("fetch"), sent
// ("fetch_send") and its body read ("fetch_read_body"); an abort signal cancels it ("fetch_cancel").
// The plugin's scope decides which origins may be reached; a refused or failed command rejects with
// its error text.
import { invoke } from '@/utils/shell.js'

// The request's headers as [name, value] pairs: the caller's, then whatever the built request
// derived that they lack (a form body's content type, for instance).
function headerPairs(given, built) {
  const pairs = Object.entries(given ?? {}).map(([name, value]) => [name, String(value)])
  const have = new Set(pairs.map(([name]) => name.toLowerCase()))
  for (const [name, value] of built.headers) if (!have.has(name)) pairs.push([name, value])
  return pairs
}

export async function shellFetch(url, options = {}) {
  const method = (options.method ?? 'GET').toUpperCase()
  const built = new Request(url, { method, headers: options.headers, body: options.body ?? null })
  const bytes = new Uint8Array(await built.arrayBuffer())
  const rid = await invoke('plugin:http|fetch', {
    clientConfig: {
      method,
      url,
      headers: headerPairs(options.headers, built),
      data: bytes.length ? Array.from(bytes) : null,
    },
  })
  const signal = options.signal
  if (signal) {
    if (signal.aborted) {
      await invoke('plugin:http|fetch_cancel', { rid })
      throw signal.reason
    }
    signal.addEventListener('abort', () => invoke('plugin:http|fetch_cancel', { rid }).catch(() => {}), {
      once: true,
    })
  }
  const head = await invoke('plugin:http|fetch_send', { rid })
  // The body arrives as an ArrayBuffer, viewed here without a copy.
  const body = new Uint8Array(await invoke('plugin:http|fetch_read_body', { rid: head.rid }))
  const nullBody = [101, 103, 204, 205, 304].includes(head.status)
  const response = new Response(body.length && !nullBody ? body : null, {
    status: head.status,
    statusText: head.statusText,
    headers: head.headers,
  })
  Object.defineProperty(response, 'url', { value: head.url })
  return response
}
