// The edition logo: the Chinese one in this build, its parts, and the icon-only form.
import { beforeEach, describe, expect, it } from 'vitest'
import { createApp, h } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import EditionLogo from '@/components/logo/EditionLogo.vue'
import { useAppInfoStore } from '@/stores/windowInfo.js'

let pinia
beforeEach(() => {
  pinia = createPinia()
  setActivePinia(pinia)
  document.body.innerHTML = ''
})

function mount(props) {
  const element = document.createElement('div')
  document.body.appendChild(element)
  createApp({ render: () => h(EditionLogo, props) }).use(pinia).mount(element)
  return element
}

describe('logo', () => {
  it('shows the Chinese edition: icon, "Zorbel" and the descriptor', () => {
    const element = mount({})
    expect(element.querySelector('.logo-contener.cn-logo img.logo-icon').getAttribute('src')).toBe('/images/zorbel-logo.png')
    expect([...element.querySelectorAll('.logo-title span')].map((e) => e.textContent)).toEqual(['Zorbel', '面试助手'])
  })

  it('iconOnly leaves the title out', () => {
    const element = mount({ iconOnly: true })
    expect(element.querySelector('.logo-contener.icon-only')).not.toBeNull()
    expect(element.querySelector('.logo-title')).toBeNull()
  })

  it('the international edition when the store says so', () => {
    useAppInfoStore().isI18nVersion = true
    const element = mount({})
    expect(element.querySelector('.i18n-logo img').getAttribute('src')).toBe('/images/quillet-logo.png')
    expect(element.querySelector('.logo-title').textContent).toBe('Quillet')
  })
})
