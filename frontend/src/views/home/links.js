// Where the landing page's links lead outside the front end, and the download action.
import { BASE_API } from '@/config/origins.js'
import { showMessage } from '@/components/message/showMessage.js'
import { openLink } from '@/utils/openLink.js'

export const TUTORIAL_URL = 'https://wiki.zorbel.com/tutorial'
export const SOCIAL_PROFILE_URL = 'https://weibo.com/zorbel'
export const PUBLIC_RECORD_URL = 'https://beian.miit.gov.cn/'
export const NETWORK_HOMES = { x: 'https://x.com/', youtube: 'https://www.youtube.com/', instagram: 'https://www.instagram.com/' }
export const INSTALLER_URL = `${BASE_API}/download/zorbel-1.3.8-setup.zip`

export const DOWNLOAD_DELAY_MS = 1000

// The download action: a message at the bottom centre, then the installer archive a second later.
// Every click sets its own delay, so every click opens the link once.
export function download() {
  showMessage({ message: '新版本即将上线，敬请期待...', isBottom: true })
  setTimeout(() => openLink(INSTALLER_URL), DOWNLOAD_DELAY_MS)
}
