// useVisibleOnce(element, thresholds, test, action): watches an element with a visibility observer
// from mount; the first report whose visible fraction passes `test` runs `action` (when that yields
// false the observer goes on watching) and stops the observer. The observer also stops when the
// component goes.
import { onBeforeUnmount, onMounted } from 'vue'

export function useVisibleOnce(element, thresholds, test, action) {
  let observer = null
  const stop = () => {
    observer?.disconnect()
    observer = null
  }
  onMounted(() => {
    observer = new IntersectionObserver((entries) => {
      for (const entry of entries) {
        if (!test(entry.intersectionRatio)) continue
        if (action() === false) continue
        stop()
        return
      }
    }, { threshold: thresholds })
    observer.observe(element.value)
  })
  onBeforeUnmount(stop)
  return stop
}
