// A thin HTTP client over a fetch function: serialises the request body, runs request interceptors
// (which may change the options) and response interceptors (which judge the answer and may replace
// the body), and returns the parsed body.

export class CustomFetch {
  constructor(transport) {
    this.transport = transport
    this.requestInterceptors = []
    this.responseInterceptors = []
  }

  addRequestInterceptor(interceptor) {
    this.requestInterceptors.push(interceptor)
  }

  addResponseInterceptor(interceptor) {
    this.responseInterceptors.push(interceptor)
  }

  async request(url, options = {}) {
    if (options.params) {
      const query = new URLSearchParams()
      for (const [name, value] of Object.entries(options.params)) query.append(name, String(value))
      url = `${url}?${query}`
    }
    for (const interceptor of this.requestInterceptors) options = await interceptor(url, options)
    let body
    if (options.data !== undefined) {
      if (options.data instanceof FormData) {
        body = options.data
      } else {
        body = JSON.stringify(options.data)
        options.headers = options.headers ?? {}
        if (!Object.hasOwn(options.headers, 'Content-Type')) options.headers['Content-Type'] = 'application/json'
      }
    }
    const response = await this.transport(url, { ...options, body })
    return this.handleResponse(response)
  }

  async handleResponse(response) {
    let body
    if ((response.headers.get('Content-Type') ?? '').includes('application/json')) {
      try {
        body = await response.json()
      } catch {
        body = {}
      }
    } else {
      try {
        body = await response.text()
      } catch {
        body = ''
      }
    }
    for (const interceptor of this.responseInterceptors) body = await interceptor(response, body)
    if (!response.ok) throw new Error(`HTTP error! Status: ${response.status}, Response: ${JSON.stringify(body)}`)
    return body
  }
}
