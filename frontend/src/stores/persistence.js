// The store library with its persistence plugin: a store that asks for it keeps its whole state as
// JSON text in local storage under the store's id, read back when the store is created and written
// again after every change. A stored value that is not a record of the state's shape is discarded
// with one warning, and the store keeps its defaults.
import { createPinia } from 'pinia'
import { createPersistedState } from 'pinia-plugin-persistedstate'
import { discardStored, isRecord } from '@/utils/storage.js'

// Persistence options for a store whose state members are all texts: `fields` names them.
export function persistTexts(key, fields) {
  return {
    key,
    serializer: {
      serialize: (state) => JSON.stringify(state),
      deserialize(text) {
        let value
        try {
          value = JSON.parse(text)
        } catch {
          discardStored(key, 'not JSON')
          return {}
        }
        const bad = !isRecord(value) ? 'not a record' : fields.find((f) => typeof value[f] !== 'string')
        if (bad) {
          discardStored(key, bad === 'not a record' ? bad : `"${bad}" is not a text`)
          return {}
        }
        return value
      },
    },
  }
}

export function createStores() {
  const pinia = createPinia()
  pinia.use(createPersistedState({ storage: window.localStorage }))
  return pinia
}
