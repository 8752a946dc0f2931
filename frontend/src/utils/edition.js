// The edition of the running front end. Its one switch is the field isI18nVersion of the store
// "windowInfo" (false selects the Chinese edition, the only one of this build); pages, the router and
// the HTTP client ask here instead of reading the field themselves.
import { useAppInfoStore } from '@/stores/windowInfo.js'

// Read inside a render or a computed value, it follows the store.
export function isI18nEdition() {
  return useAppInfoStore().isI18nVersion
}

// The sign-in page of the active edition: the international one takes `query` (it fills the address
// field from "email"), the Chinese one none.
export function signInRoute(query) {
  return isI18nEdition() ? { name: 'login-signin', query } : { name: 'login-signin-cn' }
}

// The active edition's entry of a table { cn, i18n } of what differs per edition.
export function ofEdition(choices) {
  return isI18nEdition() ? choices.i18n : choices.cn
}
