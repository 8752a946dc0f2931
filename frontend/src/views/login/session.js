// What the account pages share: their state (fields filled from the query, the e-mail pages' fields,
// the busy flag, the delayed move to the next page), the message shown for a step, a sign-in that
// stores the token and moves on to the interview page, and the agreement line of the international
// edition.
import { nextTick, onBeforeUnmount, ref } from 'vue'
import { useRoute } from 'vue-router'
import { showMessage } from '@/components/message/showMessage.js'
import { useLoginToken } from '@/stores/loginToken.js'
import { pushRoute } from '@/router/index.js'

export function say(message) {
  showMessage({ message })
}

// Shows the message of a check that failed, and yields false for it.
export function refuse(message) {
  say(message)
  return false
}

// Sends a sign-in request. A reply with status 0 and a token stores the token, runs `beforeMove` and,
// after the next rendering, moves on to the interview page ("JDV2", the web application's: the router
// refuses it and the page stays, signed in). Any other reply shows its message or `fallback`, and so
// does a request that fails. Yields whether the user is signed in.
export async function signIn(request, fallback, beforeMove) {
  let reply
  try {
    reply = await request()
  } catch {
    say(fallback)
    return false
  }
  if (reply?.status !== 0 || !reply.data?.token) {
    say(reply?.message || fallback)
    return false
  }
  await enter(reply.data.token, beforeMove)
  return true
}

// Stores the token, runs `beforeMove`, and after the next rendering moves on to the interview page.
export async function enter(token, beforeMove) {
  await useLoginToken().setLoginToken(token)
  beforeMove?.()
  await nextTick()
  await pushRoute({ name: 'JDV2' })
}

// Sends an e-mail code for the code button: status 0 shows `sent` and yields true, any other reply
// "Send failed." and false; a failed request rejects (and shows nothing).
export async function sendCode(request, sent) {
  const reply = await request()
  if (reply?.status === 0) {
    say(sent)
    return true
  }
  return refuse('Send failed.')
}

// A field's text from the page's query parameter `name`; empty when the query has none (or several).
// Called while the page sets up.
export function queryField(name) {
  const value = useRoute().query[name]
  return ref(typeof value === 'string' ? value : '')
}

// The fields of the e-mail pages, each page using those it shows: the address (from the query's
// "email"), the password and its confirmation, the e-mail code, and the opt-in for product updates,
// `optIn` at first. Called while the page sets up.
export function useEmailFields(optIn = false) {
  return { email: queryField('email'), password: ref(''), confirmation: ref(''), code: ref(''), optIn: ref(optIn) }
}

// The flag that disables a page's button while its request is in flight. `whileBusy(step)` sets it for
// the time `step` runs and yields what `step` yields (or rejects with it).
export function useBusy() {
  const busy = ref(false)
  async function whileBusy(step) {
    busy.value = true
    try {
      return await step()
    } finally {
      busy.value = false
    }
  }
  return { busy, whileBusy }
}

export const MOVE_ON_DELAY_MS = 1000

// The move to the next page a second after a success message (so it can be read); dropped if the
// page goes first. Called while the page sets up.
export function useMoveOn() {
  let timer = null
  onBeforeUnmount(() => clearTimeout(timer))
  return (go) => {
    timer = setTimeout(go, MOVE_ON_DELAY_MS)
  }
}

// The agreement line of the international pages: "By <doing>, you agree to our Terms of Use and
// Privacy Policy." with the two documents as links.
export function englishAgreement(doing) {
  return [
    `By ${doing}, you agree to our `,
    { type: 'TermOfUse', label: 'Terms of Use' },
    ' and ',
    { type: 'PrivacyPolicy', label: 'Privacy Policy' },
    '.',
  ]
}
