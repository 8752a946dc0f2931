// A stand-in for the desktop shell's page API in the simulated browser: the marker flag, the command
// bridge (answered by `commands`, keyed by command name) and the OS facts (none for null). Returns
// the calls seen.
import { vi } from 'vitest'

export function standInShell(commands, osName = 'windows') {
  const calls = []
  vi.stubGlobal('__ZORBEL_SHELL__', true)
  vi.stubGlobal('__ZORBEL_OS_FACTS__', osName === null ? undefined : { platform: osName })
  vi.stubGlobal('__ZORBEL_IPC__', {
    invoke(command, args) {
      calls.push([command, args])
      const answer = commands[command]
      if (!answer) return Promise.reject(`Command ${command} not found`)
      return Promise.resolve().then(() => answer(args))
    },
  })
  return calls
}
