// useCountdown(): the code button's countdown. `start` (re)starts it at 60 and lowers it once a second;
// at 0 it stops and the count is 60 again. It stops with the component that uses it, so no timer
// outlives the page.
import { onBeforeUnmount, ref } from 'vue'

export const COUNTDOWN_SECONDS = 60

export function useCountdown() {
  const seconds = ref(COUNTDOWN_SECONDS)
  const running = ref(false)
  let timer = null

  function stop() {
    clearInterval(timer)
    timer = null
    running.value = false
    seconds.value = COUNTDOWN_SECONDS
  }

  function start() {
    stop()
    running.value = true
    timer = setInterval(() => {
      seconds.value -= 1
      if (seconds.value <= 0) stop()
    }, 1000)
  }

  onBeforeUnmount(stop)
  return { seconds, running, start }
}
