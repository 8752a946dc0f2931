// customFetch: the one HTTP client of the front end. Its transport is the shell's HTTP plugin inside
// the desktop shell and the browser's fetch elsewhere, chosen once when this module loads. Every
// request carries the sign-in token and the MAC address; answers that revoke the sign-in clear it.
import { CustomFetch } from './customFetch.js'
import { shellFetch } from './shellFetch.js'
import { isShell } from '@/utils/shell.js'
import { signInRoute } from '@/utils/edition.js'
import { replaceRoute, routerIns } from '@/router/index.js'
import { useAppInfoStore } from '@/stores/windowInfo.js'
import { useLoginToken } from '@/stores/loginToken.js'
import { usePermissionStore } from '@/stores/permission.js'

export const crossEnvfetch = isShell() ? shellFetch : (url, options) => window.fetch(url, options)

// The error log line and further action for an answer outside 200 to 299.
function onHttpError(status) {
  switch (status) {
    case 401:
      console.error('Unauthorized access - perhaps redirect to login?')
      usePermissionStore().resetPermission()
      break
    case 403:
      console.error('Access forbidden - maybe show a message to the user?')
      break
    case 404:
      console.error('Resource not found - maybe show a 404 page?')
      break
    case 500:
      console.error('Server error - try again later or contact support?')
      break
    case 555:
      console.error('Server error - 555')
      break
    default:
      console.error(`Unhandled error - status code: ${status}`)
  }
}

// Shows the sign-in page of the active edition. From outside "/login" the route "login" does it (its
// guard picks the page); under "/login" that guard does not run again, so the page is named directly.
function showSignIn() {
  const current = routerIns.currentRoute.value
  if (current.path === '/login' || current.path.startsWith('/login/')) {
    replaceRoute(signInRoute())
  } else {
    replaceRoute({ name: 'login' })
  }
}

export function installInterceptors(client) {
  client.addRequestInterceptor((url, options) => ({
    ...options,
    headers: {
      ...options.headers,
      Authorization: useLoginToken().getLoginToken(),
      'Mac-Address': useAppInfoStore().baseEnvInfo.macAddress,
    },
  }))
  client.addResponseInterceptor((response, body) => {
    if (response.ok) return body
    onHttpError(response.status)
    throw new Error('Network Request Exception')
  })
  client.addResponseInterceptor((response, body) => {
    if (!response.ok || typeof body !== 'object' || body === null || Array.isArray(body)) return body
    if (body.status === 444) {
      console.error('Unauthorized access - perhaps redirect to login?')
      useLoginToken().clearToken()
      throw new Error('状态异常')
    }
    if (body.status === 445) {
      useLoginToken().clearToken()
      showSignIn()
    }
    return body
  })
  return client
}

export const customFetch = installInterceptors(new CustomFetch(crossEnvfetch))
