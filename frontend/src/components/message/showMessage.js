// showMessage(options): shows one message box in an application instance of its own, mounted on an
// element appended to the body; the instance and the element go when the box closes or hides itself,
// then the caller's onClose runs. Several boxes at the same place overlap.
import { createApp } from 'vue'
import MessageBox from './MessageBox.vue'
import { installWidgetKit } from '@/plugins/widgetKit.js'

export function showMessage(options) {
  const { onClose, ...props } = options
  const element = document.createElement('div')
  const box = createApp(MessageBox, {
    isShow: true,
    ...props,
    onDestroy() {
      box.unmount()
      element.remove()
      onClose?.()
    },
  })
  installWidgetKit(box)
  document.body.appendChild(element)
  box.mount(element)
}
