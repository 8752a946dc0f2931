// Store "loginToken": the sign-in token that every account API request carries in "Authorization".
// Persisted under the local-storage key "loginToken" as {"token": <token>}.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { tokenRefresh } from '@/api/auth.js'
import { persistTexts } from './persistence.js'

export const useLoginToken = defineStore(
  'loginToken',
  () => {
    const token = ref('')
    let refreshing = false

    async function setLoginToken(value) {
      token.value = value
    }
    function getLoginToken() {
      return token.value
    }
    function clearToken() {
      token.value = ''
    }
    // Replaces the token by a fresh one; a failed request rejects to the caller.
    async function refreshToken() {
      if (refreshing || !token.value) return
      refreshing = true
      try {
        const reply = await tokenRefresh()
        if (reply?.token) token.value = reply.token
      } finally {
        refreshing = false
      }
    }

    return { token, setLoginToken, getLoginToken, clearToken, refreshToken }
  },
  { persist: persistTexts('loginToken', ['token']) },
)
