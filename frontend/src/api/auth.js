// The account API: one function per endpoint, each sending its request through customFetch to
// BASE_API. Request members are sent in the order listed here, whatever order the caller used.
import { customFetch } from '@/http/index.js'
import { BASE_API } from '@/config/origins.js'

export { BASE_API }
export const domainMap = { base: BASE_API, 'base-auth': BASE_API }
export const hostKey = 'base-auth'
export const baseUrl = domainMap[hostKey]

function post(path, data) {
  return customFetch.request(baseUrl + path, data === undefined ? { method: 'post' } : { method: 'post', data })
}

export function getPhoneVerifyCode({ phone, captcha_id, captcha_answer }) {
  return post('/v2/auth/verify-codes/phone', { phone, captcha_id, captcha_answer })
}

export function tokenRefresh() {
  return post('/v2/auth/login/refresh-token')
}

export function phoneLogin({ verify_code, phone }) {
  return post('/v2/auth/login/using-phone', { verify_code, phone })
}

export function emailPasswordLogin({ login_id, password, captcha_id, captcha_answer }) {
  return post('/v2/auth/login/using-password', { login_id, password, captcha_id, captcha_answer })
}

export function emailPasswordReset({ email, verify_code, password }) {
  return post('/v2/auth/password-reset/using-email', { email, verify_code, password })
}

export function emailSignup({ password, password_confirm, verify_code, email }) {
  return post('/v2/auth/signup/using-email', { password, password_confirm, verify_code, email })
}

export function emailExist({ email }) {
  return post('/v2/auth/signup/email/exist', { email })
}

export function emailCaptcha() {
  return post('/v2/auth/verify-codes/captcha')
}

export function emailCodes({ email, captcha_id, captcha_answer }) {
  return post('/v2/auth/verify-codes/email', { email, captcha_id, captcha_answer })
}

// The one-time code goes into the query encoded, so that "&", "#" or "+" in it cannot change the URL.
export function exchangeToken({ code }) {
  return customFetch.request(`${baseUrl}/v2/auth/exchange-token?code=${encodeURIComponent(code)}`, { method: 'get' })
}
