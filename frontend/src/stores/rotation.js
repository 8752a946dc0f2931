// Store "rotationStore": whether the window is wider than it is tall enough for the horizontal layout.
import { defineStore } from 'pinia'
import { ref } from 'vue'

export const HORIZONTAL_MIN_WIDTH = 1000

export const useRotationStore = defineStore('rotationStore', () => {
  const isHorizontal = ref(true)
  const isHorizontalDirection = ref(false)

  function measure() {
    isHorizontal.value = window.innerWidth > HORIZONTAL_MIN_WIDTH
  }
  // Measures once, then on every resize; the handler replaces any set through the same property.
  function init() {
    measure()
    window.onresize = measure
  }

  return { isHorizontal, isHorizontalDirection, init }
})
