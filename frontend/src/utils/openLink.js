// Opens a link outside the page: the system's browser inside the desktop shell, a new tab elsewhere.
// Never throws to its caller: a refused or failed open is only logged.
import { invoke, isShell } from './shell.js'

export async function openLink(url) {
  if (isShell()) {
    try {
      console.log(await invoke('plugin:shell|open', { path: url }))
    } catch (error) {
      console.error('openLink', 'url', error)
    }
    return
  }
  const anchor = document.createElement('a')
  anchor.href = url
  anchor.target = '_blank'
  document.body.appendChild(anchor)
  anchor.click()
  anchor.remove()
}
