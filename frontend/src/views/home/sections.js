// The item lists of the landing page's sections, read from the catalog once, when the landing module
// loads (the locale never changes at run time).
import { i18n } from '@/i18n/index.js'

const { t, tm, rt } = i18n.global
const count = (n) => Array.from({ length: n }, (_, i) => i + 1)

export const issues = tm('carousel').map((entry) => ({ text: rt(entry.text), author: rt(entry.author) }))

export const benefits = count(4).map((n) => ({
  image: `/images/GetSomething/boast${n}.png`,
  title: t(`home.whatToGet${n}Title`),
  text: t(`home.whatToGet${n}subTitle`),
}))

export const coreFeatures = count(3).map((n) => ({
  image: `/images/CoreFunction/features${n}.png`,
  title: t(`home.coreFeatures${n}Title`),
  text: t(`home.coreFeatures${n}content`),
}))

export const userInstructions = count(5).map((n) => ({
  number: `/images/guide/number/instructionsNum${n}.webp`,
  picture: `/images/guide/cn/instructionsBg${n}.webp`,
  title: t(`home.userInstructions${n}Title`),
  text: t(`home.userInstructions${n}Desc`),
}))
