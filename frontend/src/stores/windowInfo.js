// Store "windowInfo": the environment of the running page, filled at start-up by initSystemEnv.
import { defineStore } from 'pinia'
import { reactive, ref } from 'vue'
import { PLATFORMS } from '@/utils/platform.js'

export const useAppInfoStore = defineStore('windowInfo', () => {
  const baseEnvInfo = reactive({
    isPackage: false,
    platform: 'Web',
    macAddress: '',
    arch: '',
  })
  const appVersion = ref('')
  // The edition switch (utils/edition.js reads it): false selects the Chinese edition, the only one
  // of this build.
  const isI18nVersion = ref(false)

  function setPackageStatus(value) {
    baseEnvInfo.isPackage = value
  }
  function setMACAddress(value) {
    baseEnvInfo.macAddress = value
  }
  function setAppVersion(value) {
    appVersion.value = value
  }
  // A value outside the six platform values leaves the field as it was.
  function setPlatform(value) {
    if (PLATFORMS.includes(value)) baseEnvInfo.platform = value
  }

  return { baseEnvInfo, appVersion, isI18nVersion, setPackageStatus, setMACAddress, setAppVersion, setPlatform }
})
