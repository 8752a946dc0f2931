// Store "permission": a self-refreshing copy of a sign-in token with its expiry, kept in local storage
// under "loginStore". A held token is checked every 2 minutes and refreshed once 5 minutes or less of
// its 30-minute life are left; an expired one is dropped.
import { defineStore } from 'pinia'
import { computed, reactive, readonly, ref } from 'vue'
import { tokenRefresh } from '@/api/auth.js'
import { LOGIN_STORE_KEY, discardStored, getToken, isRecord, resetToken, setToken } from '@/utils/storage.js'
import { utcClock } from '@/utils/time.js'

export const TOKEN_LIFE = 30 * 60 * 1000
export const REFRESH_WINDOW = 5 * 60 * 1000
export const CHECK_INTERVAL = 2 * 60 * 1000

// The stored record when it has the shape {"expired": <number>, "token": <text>}; an absent key is
// the empty record. Anything else is discarded with a warning, so the store starts signed out.
function storedRecord() {
  const record = getToken()
  if (isRecord(record) && Object.keys(record).length === 0) return { expired: 0, token: '' }
  const why = !isRecord(record)
    ? 'not a record'
    : typeof record.token !== 'string'
      ? '"token" is not a text'
      : !Number.isFinite(record.expired)
        ? '"expired" is not a number'
        : null
  if (why) {
    discardStored(LOGIN_STORE_KEY, why)
    return { expired: 0, token: '' }
  }
  return { expired: record.expired, token: record.token }
}

export const usePermissionStore = defineStore('permission', () => {
  const loginFlag = ref(0)
  const info = reactive({ expired: 0, token: '' })
  let refreshing = false
  let timer = null

  function schedule(delay) {
    timer = setTimeout(() => {
      check().catch((error) => console.error('token check', error))
    }, delay)
  }

  // Refreshes the held token. When no fresh token comes back, or the request fails, the next check is
  // scheduled (no later than the expiry, where it signs out); a failure still rejects to the caller.
  async function refresh() {
    if (refreshing || !info.token) return
    refreshing = true
    let reply
    try {
      reply = await tokenRefresh()
    } catch (error) {
      schedule(Math.min(CHECK_INTERVAL, Math.max(0, info.expired - Date.now())))
      throw error
    } finally {
      refreshing = false
    }
    if (reply?.token) await setPermission({ token: reply.token })
    else schedule(Math.min(CHECK_INTERVAL, Math.max(0, info.expired - Date.now())))
  }

  async function check() {
    const now = Date.now()
    console.log(`检查 token 时间： ${utcClock(now)}， token 过期时间：${utcClock(info.expired)}`)
    clearTimeout(timer)
    timer = null
    // A missing or unreadable expiry counts as expired.
    const remaining = Number.isFinite(info.expired) ? info.expired - now : 0
    if (!info.token) return
    if (remaining <= 0) resetPermission()
    else if (remaining <= REFRESH_WINDOW) await refresh()
    else schedule(CHECK_INTERVAL)
  }

  function getCacheToken() {
    return info.token
  }

  async function setPermission(record) {
    const token = record?.token
    if (!token) {
      resetPermission()
      return
    }
    const expired = Date.now() + TOKEN_LIFE
    loginFlag.value = 1
    info.expired = expired
    info.token = token
    setToken({ expired, token })
    await check()
  }

  async function getPermission() {
    const record = storedRecord()
    loginFlag.value = record.token ? 1 : 0
    info.expired = record.expired
    info.token = record.token
    await check()
  }

  function resetPermission() {
    loginFlag.value = 0
    info.expired = 0
    info.token = ''
    resetToken()
  }

  const loginInfo = computed(() => readonly(info))

  return { loginFlag, loginInfo, getCacheToken, setPermission, getPermission, resetPermission }
})
