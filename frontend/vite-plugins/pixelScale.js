// The pixel scale of the main style sheet as a generated module ("virtual:pixel-scale.css"): for
// every N from 1 to 100, classes that set one property to N pixels (fs-Npx, lh-Npx, w-Npx, h-Npx,
// rounded-Npx, padding pa-/pt-/pb-/pl-/pr-/px-/py-Npx, margins mt-/mb-/ml-/mr-/mx-/my-Npx), max-w-Mpx and max-h-Mpx for
// M = 2N, and l-s-pct-Nem (letter spacing N/100 em). Every rule wins over other declarations.
import { virtualModule } from './virtualModule.js'

const single = { fs: ['font-size'], lh: ['line-height'], w: ['width'], h: ['height'], rounded: ['border-radius'] }
const sides = { a: [''], t: ['-top'], b: ['-bottom'], l: ['-left'], r: ['-right'], x: ['-left', '-right'], y: ['-top', '-bottom'] }

function rule(name, properties, value) {
  return `.${name}{${properties.map((p) => `${p}:${value}!important`).join(';')}}`
}

export function pixelScaleStyleSheet() {
  const rules = []
  for (let n = 1; n <= 100; n++) {
    for (const [prefix, properties] of Object.entries(single)) rules.push(rule(`${prefix}-${n}px`, properties, `${n}px`))
    for (const [side, suffixes] of Object.entries(sides)) {
      rules.push(rule(`p${side}-${n}px`, suffixes.map((s) => `padding${s}`), `${n}px`))
      // Margins have no all-sides member.
      if (side !== 'a') rules.push(rule(`m${side}-${n}px`, suffixes.map((s) => `margin${s}`), `${n}px`))
    }
    rules.push(rule(`max-w-${2 * n}px`, ['max-width'], `${2 * n}px`))
    rules.push(rule(`max-h-${2 * n}px`, ['max-height'], `${2 * n}px`))
    rules.push(rule(`l-s-pct-${n}em`, ['letter-spacing'], `${n / 100}em`))
  }
  return rules.join('\n') + '\n'
}

export function pixelScale() {
  return virtualModule('zorbel-pixel-scale', 'virtual:pixel-scale.css', pixelScaleStyleSheet)
}
