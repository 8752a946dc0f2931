// @vitest-environment node
// The audio worklet's processor, driven quantum by quantum as the audio graph drives it: block sizes,
// messages in both modes, mode changes mid-block and the staging buffer's limit.
import { beforeAll, describe, expect, it } from 'vitest'

let AudioCollector

// The worklet scope's globals the module uses: the processor base class with its message port, and
// the registry.
beforeAll(async () => {
  globalThis.AudioWorkletProcessor = class {
    constructor() {
      this.posted = []
      this.port = {
        onmessage: null,
        postMessage: (message, transfer) => this.posted.push({ message, transfer }),
      }
    }
  }
  globalThis.registerProcessor = (name, processor) => {
    expect(name).toBe('audio-collector')
    AudioCollector = processor
  }
  await import('../../stanaloneThread/audioCollector.js')
})

const QUANTUM = 128

function make(processorOptions) {
  return new AudioCollector(processorOptions === undefined ? {} : { processorOptions })
}
// Feeds `count` quanta of `length` samples made by `sample(i)` (i counts from the first quantum) on one
// channel (or on `channels` channels, the others silent); every call must keep the processor alive.
function feed(processor, count, sample = () => 0.5, { length = QUANTUM, channels = 1, start = 0 } = {}) {
  for (let q = 0; q < count; q++) {
    const first = new Float32Array(length).map((_, i) => sample(start + q * length + i))
    const input = [first, ...Array.from({ length: channels - 1 }, () => new Float32Array(length).fill(1))]
    expect(processor.process([input], [], {})).toBe(true)
  }
}
const tell = (processor, data) => processor.port.onmessage({ data })

describe('defaults and block size', () => {
  it.each([
    ['no options', undefined],
    ['zero values', { sampleRate: 0, blockDuration: 0 }],
  ])('%s: 16000 Hz, 100 ms, mode "VOLUME"; a block is 13 quanta', (_, options) => {
    const p = make(options)
    expect([p.sampleRate, p.blockDuration, p.analyzeMode, p.bufferSize]).toEqual([16000, 100, 'VOLUME', 1048576])
    feed(p, 12)
    expect(p.posted).toEqual([])
    feed(p, 1)
    expect(p.posted).toEqual([{ message: { curVolume: 0.5 }, transfer: undefined }])
    feed(p, 13 * 3)
    expect(p.posted).toHaveLength(4)
  })

  it('48 kHz: a block is 38 quanta (4,864 samples)', () => {
    const p = make({ sampleRate: 48000 })
    tell(p, { changeMode: 'ASR' })
    feed(p, 37)
    expect(p.posted).toEqual([])
    feed(p, 1)
    expect(p.posted[0].message.byteLength).toBe(4864 * 4)
  })

  it('a quantum larger than a block finishes it alone', () => {
    const p = make({ sampleRate: 16000, blockDuration: 10 })
    tell(p, { changeMode: 'ASR' })
    feed(p, 2, (i) => i / 1000, { length: 1000 })
    expect(p.posted.map(({ message }) => new Float32Array(message).length)).toEqual([1000, 1000])
    expect(new Float32Array(p.posted[1].message)[0]).toBeCloseTo(1)
  })

  it('a node with nothing connected posts nothing and stays alive', () => {
    const p = make()
    for (let i = 0; i < 50; i++) expect(p.process([[]], [], {})).toBe(true)
    expect(p.process([], [], {})).toBe(true)
    expect(p.posted).toEqual([])
  })
})

describe('messages', () => {
  it('"VOLUME": the block\'s peak; silence gives 0, a full-scale square wave 1', () => {
    const p = make()
    feed(p, 13, () => 0)
    feed(p, 13, (i) => (i % 64 < 32 ? 1 : -1))
    feed(p, 13, (i) => (i === 700 ? -0.75 : 0.25))
    expect(p.posted.map(({ message }) => message)).toEqual([{ curVolume: 0 }, { curVolume: 1 }, { curVolume: 0.75 }])
  })

  it('"ASR": the block\'s samples as 32-bit floats in a transferred buffer', () => {
    const p = make()
    tell(p, { changeMode: 'ASR' })
    feed(p, 13, (i) => (i % 100) / 100)
    const [{ message, transfer }] = p.posted
    expect(message).toBeInstanceOf(ArrayBuffer)
    expect(transfer).toEqual([message])
    const samples = new Float32Array(message)
    expect(samples).toHaveLength(1664)
    expect(samples[150]).toBeCloseTo(0.5)
    expect(samples[1663]).toBeCloseTo(0.63)
  })

  it('only the first channel is measured and sent', () => {
    const p = make()
    feed(p, 13, () => 0.25, { channels: 2 })
    expect(p.posted[0].message).toEqual({ curVolume: 0.25 })
  })

  it('a mode change applies to the block in progress', () => {
    const p = make()
    feed(p, 6, () => 0.9)
    tell(p, { changeMode: 'ASR' })
    feed(p, 7, () => 0.1)
    expect(p.posted).toHaveLength(1)
    const samples = new Float32Array(p.posted[0].message)
    expect([samples.length, samples[0], samples[1663]].map((v) => +v.toFixed(3))).toEqual([1664, 0.9, 0.1])
    // Back to "VOLUME" mid-block: the peak covers the whole block.
    feed(p, 6, () => 0.8)
    tell(p, { changeMode: 'VOLUME' })
    feed(p, 7, () => 0.2)
    expect(p.posted[1].message.curVolume).toBeCloseTo(0.8)
  })

  it.each([[{ changeMode: 'asr' }], [{ changeMode: 'Volume' }], [{ changeMode: 1 }], [{ mode: 'ASR' }], [null], ['ASR']])(
    '%j leaves the mode unchanged',
    (data) => {
      const p = make()
      tell(p, data)
      expect(p.analyzeMode).toBe('VOLUME')
    },
  )
})

describe('the staging buffer', () => {
  it('grows by doubling for a block longer than 1,048,576 samples, and shrinks back after it', () => {
    const p = make({ sampleRate: 1000, blockDuration: 3000 * 1000 })
    tell(p, { changeMode: 'ASR' })
    const initial = p.mergeBuffer
    // 3,000,000 samples in quanta of 100,000: the block needs 4 × 1,048,576 samples of buffer.
    feed(p, 29, (i) => (i % 1000) / 1000, { length: 100000 })
    expect(p.posted).toEqual([])
    feed(p, 1, (i) => (i % 1000) / 1000, { length: 100000, start: 2900000 })
    // (Plain values only: the matchers would print these large arrays.)
    const samples = new Float32Array(p.posted[0].message)
    expect(samples.length).toBe(3000000)
    expect(samples[2999999]).toBeCloseTo(0.999)
    expect([p.bufferSize, p.mergeBuffer.length, p.bufferIndex]).toEqual([1048576, 1048576, 0])
    expect(p.mergeBuffer === initial).toBe(false)
  })

  it('a block of up to 1,048,576 samples reuses the one buffer', () => {
    const p = make({ sampleRate: 1000, blockDuration: 1048576 })
    tell(p, { changeMode: 'ASR' })
    const initial = p.mergeBuffer
    feed(p, 8, () => 0.5, { length: 131072 })
    expect(p.posted[0].message.byteLength).toBe(1048576 * 4)
    expect(p.mergeBuffer === initial).toBe(true)
  })
})
