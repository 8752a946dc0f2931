// What a click on a logo's title does (EditionLogo.vue): back to the landing page in a browser, the
// brand's web site in the system's browser inside the desktop shell.
import { useAppInfoStore } from '@/stores/windowInfo.js'
import { replaceRoute } from '@/router/index.js'
import { isWebPlatform } from '@/utils/platform.js'
import { openLink } from '@/utils/openLink.js'

export function logoTitleClick(webOrigin) {
  if (isWebPlatform(useAppInfoStore().baseEnvInfo.platform)) return replaceRoute('/')
  return openLink(webOrigin)
}
