// Start-up: the application with its i18n instance, stores and widget kit; the environment read in the
// background; the router installed and the application mounted once the stored sign-in was checked.
import { createApp } from 'vue'
import App from './App.vue'
import { i18n } from './i18n/index.js'
import { installWidgetKit } from './plugins/widgetKit.js'
// After the widget kit's style sheet, so that the page's own rules win over its defaults.
import 'highlight.js/styles/atom-one-dark.css'
import './styles/main.css'
import 'virtual:pixel-scale.css'
import { createStores } from './stores/persistence.js'
import { usePermissionStore } from './stores/permission.js'
import { useRotationStore } from './stores/rotation.js'
import { initSystemEnv } from './utils/env.js'
import { routerIns } from './router/index.js'

const app = createApp(App)
app.use(i18n)
app.use(createStores())
installWidgetKit(app)

const permission = usePermissionStore()
const rotation = useRotationStore()
initSystemEnv()
rotation.init()

// A failed check (its refresh request failed) still mounts the application: the token stays until
// the next check, which is scheduled.
permission
  .getPermission()
  .catch((error) => console.error('getPermission', error))
  .finally(() => {
    app.use(routerIns)
    app.mount('#app')
  })
