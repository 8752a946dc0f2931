// What the account pages share: the message shown for a step, and a sign-in that stores the token and
// moves on to the interview page.
import { nextTick } from 'vue'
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
