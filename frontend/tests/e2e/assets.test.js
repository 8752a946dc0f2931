// The front end's output folder against the list of embedded files (fixed paths with their formats and
// sizes, module files by name), and the program's serving code against the folder: every file is
// served byte for byte under its own path, never as the page shell.
import { readdirSync, readFileSync } from 'node:fs'
import { join, relative } from 'node:path'
import { fileURLToPath } from 'node:url'
import { describe, expect, it } from 'vitest'
import { assetOrigin } from './browser.js'

const dist = fileURLToPath(new URL('../../dist/', import.meta.url))

function walk(folder) {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) =>
    entry.isDirectory() ? walk(join(folder, entry.name)) : [`/${relative(dist, join(folder, entry.name))}`],
  )
}
const files = walk(dist).sort()

// Format and pixel size of an image, or the format of another file, from its first bytes.
function sniff(bytes) {
  const ascii = (from, to) => bytes.subarray(from, to).toString('latin1')
  if (ascii(1, 4) === 'PNG') return ['PNG', bytes.readUInt32BE(16), bytes.readUInt32BE(20)]
  if (ascii(0, 4) === 'RIFF' && ascii(8, 12) === 'WEBP') {
    const chunk = ascii(12, 16)
    if (chunk === 'VP8 ') return ['WebP', bytes.readUInt16LE(26) & 0x3fff, bytes.readUInt16LE(28) & 0x3fff]
    if (chunk === 'VP8L') {
      const bits = bytes.readUInt32LE(21)
      return ['WebP', (bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1]
    }
    if (chunk === 'VP8X') return ['WebP', bytes.readUIntLE(24, 3) + 1, bytes.readUIntLE(27, 3) + 1]
  }
  if (bytes.readUInt32BE(0) === 0x00010000) return ['TrueType']
  if (ascii(4, 8) === 'ftyp') return ['MP4']
  if (ascii(0, 3) === 'ID3' || (bytes[0] === 0xff && (bytes[1] & 0xe0) === 0xe0)) return ['MP3']
  return ['other']
}

const range = (from, to) => ({ from, to })
const image = (format, width, height) => [format, width, height]

// The files under fixed paths: format, and for images width and height (a range where the list gives one).
const FIXED = {
  '/index.html': ['other'],
  '/stanaloneThread/audioCollector.js': ['other'],
  '/audio/test_speaker.mp3': ['MP3'],
  '/videos/quillet-demo-less.mp4': ['MP4'],
  '/fonts/alimamashuheiti.ttf': ['TrueType'],
  '/fonts/SourceHanSansCN-Medium.ttf': ['TrueType'],
  '/images/home-background.webp': image('WebP', 2160, 1350),
  '/images/zorbel-logo.png': image('PNG', 512, 512),
  '/images/quillet-logo.png': image('PNG', 1024, 1024),
  '/images/zorbel-icon.png': image('PNG', 512, 512),
  '/images/quillet-icon.png': image('PNG', 1024, 1024),
  '/images/CoreFunction/features1.png': image('PNG', 84, 248),
  '/images/CoreFunction/features2.png': image('PNG', 207, 248),
  '/images/CoreFunction/features3.png': image('PNG', 207, 248),
  '/images/guide/i18n/interviewView.webp': image('WebP', 360, 308),
}
for (let n = 1; n <= 4; n++) FIXED[`/images/GetSomething/boast${n}.png`] = image('PNG', 153, 153)
for (let n = 1; n <= 5; n++) {
  FIXED[`/images/guide/number/instructionsNum${n}.webp`] = image('WebP', range(64, 102), range(74, 75))
  FIXED[`/images/guide/cn/instructionsBg${n}.webp`] = image('WebP', range(1445, 1509), range(723, 921))
  FIXED[`/images/guide/i18n/instructionsBg${n}.webp`] = image('WebP', 1347, 842)
}

// Files the bundler names with a content hash.
const HASHED = [
  [/^\/assets\/[\w-]+-[\w-]{8}\.js$/, ['other']],
  [/^\/assets\/[\w-]+-[\w-]{8}\.css$/, ['other']],
  [/^\/assets\/materialdesignicons-webfont-[\w-]{8}\.(eot|woff2|woff)$/, ['other']],
  [/^\/assets\/materialdesignicons-webfont-[\w-]{8}\.ttf$/, ['TrueType']],
  [/^\/assets\/login_background-[\w-]{8}\.webp$/, image('WebP', 1706, 1800)],
  [/^\/assets\/google-icon-[\w-]{8}\.png$/, image('PNG', 128, 128)],
  [/^\/assets\/(x-icon|instagram-icon)-[\w-]{8}\.webp$/, image('WebP', 512, 512)],
  // Served as files: the policy admits no data-URL images.
  [/^\/assets\/footer-mark-[123]-[\w-]{8}\.webp$/, image('WebP', 38, 38)],
  [/^\/assets\/video-network-mark-[\w-]{8}\.webp$/, image('WebP', 400, 400)],
  [/^\/assets\/quote-mark-[\w-]{8}\.png$/, image('PNG', 49, 43)],
  [/^\/assets\/download-arrow-[\w-]{8}\.png$/, image('PNG', 18, 20)],
  // The page shell's icon, and the fonts' licence, which travels with them.
  [/^\/assets\/favicon-[\w-]{8}\.svg$/, ['other']],
  [/^\/fonts\/OFL\.txt$/, ['other']],
]

function matches(kind, want) {
  return want.every((w, i) => (typeof w === 'object' ? kind[i] >= w.from && kind[i] <= w.to : kind[i] === w))
}

describe('the output folder', () => {
  it('holds every file of the list under its fixed path, in its format and size', () => {
    for (const [path, want] of Object.entries(FIXED)) {
      expect(files, path).toContain(path)
      const kind = sniff(readFileSync(join(dist, path)))
      expect(matches(kind, want), `${path}: ${kind}`).toBe(true)
    }
  })

  it('holds nothing else but module files named by the bundler, each of its kind', () => {
    const others = files.filter((path) => !(path in FIXED))
    for (const path of others) {
      const rule = HASHED.find(([pattern]) => pattern.test(path))
      expect(rule, `${path} is on no list`).toBeDefined()
      const kind = sniff(readFileSync(join(dist, path)))
      expect(matches(kind, rule[1]), `${path}: ${kind}`).toBe(true)
    }
    // One module and one style sheet per part, the icon font in four formats.
    expect(others.filter((p) => /materialdesignicons/.test(p))).toHaveLength(4)
    expect(others.filter((p) => p.endsWith('.js')).length).toBeGreaterThanOrEqual(8)
  })

  it('keeps the two identical international guide pictures identical', () => {
    const [three, four] = [3, 4].map((n) => readFileSync(join(dist, `images/guide/i18n/instructionsBg${n}.webp`)))
    expect(three.equals(four)).toBe(true)
  })
})

describe('the program serves the folder', () => {
  it('every file under its own path, byte for byte, with a type of its own (never the page shell)', async () => {
    const shell = readFileSync(join(dist, 'index.html'))
    for (const path of files) {
      const response = await fetch(assetOrigin + path)
      const bytes = Buffer.from(await response.arrayBuffer())
      const type = response.headers.get('content-type') ?? ''
      expect(response.status, path).toBe(200)
      expect(bytes.equals(readFileSync(join(dist, path))), path).toBe(true)
      if (path === '/index.html') {
        expect(type).toMatch(/^text\/html/)
        expect(response.headers.get('content-security-policy')).toMatch(/script-src 'self'/)
      } else {
        expect(type, path).not.toMatch(/^text\/html/)
        expect(bytes.equals(shell), path).toBe(false)
        expect(response.headers.get('content-security-policy'), path).toBeNull()
      }
    }
  })
})
