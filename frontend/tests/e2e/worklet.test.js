// The audio worklet loaded from the program's own origin into Chromium's audio engine and fed by an
// oscillator: one message per block of 13 render quanta, levels in mode "VOLUME", samples in "ASR".
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launch, noProblems, openPage, origin } from './browser.js'

let chromium
let tab
beforeAll(async () => {
  chromium = await launch()
  tab = await openPage(chromium.browser)
  await tab.page.goto(`${origin}/document/policy`)
})
afterAll(async () => {
  await tab?.close()
  await chromium?.close()
})

// Renders `quanta` render quanta of a 440 Hz sine at 16 kHz offline through the worklet.
function renderOffline({ quanta, mode }) {
  return (async () => {
    const context = new OfflineAudioContext(1, quanta * 128, 16000)
    await context.audioWorklet.addModule('/stanaloneThread/audioCollector.js')
    const node = new AudioWorkletNode(context, 'audio-collector', { processorOptions: { sampleRate: 16000 } })
    const messages = []
    node.port.onmessage = (e) =>
      messages.push(e.data instanceof ArrayBuffer ? { bytes: e.data.byteLength, first: new Float32Array(e.data)[1] } : e.data)
    if (mode) node.port.postMessage({ changeMode: mode })
    const tone = new OscillatorNode(context, { frequency: 440 })
    tone.connect(node)
    node.connect(context.destination)
    tone.start()
    await new Promise((resolve) => setTimeout(resolve, 50))
    await context.startRendering()
    await new Promise((resolve) => setTimeout(resolve, 300))
    return messages
  })()
}

describe('the "audio-collector" worklet', () => {
  it('mode "VOLUME": one peak level per 1,664 samples', async () => {
    const messages = await tab.page.evaluate(renderOffline, { quanta: 13 * 10 + 12 })
    expect(messages).toHaveLength(10)
    for (const message of messages) {
      expect(Object.keys(message)).toEqual(['curVolume'])
      expect(message.curVolume).toBeGreaterThan(0.95)
      expect(message.curVolume).toBeLessThanOrEqual(1.0001)
    }
  })

  it('mode "ASR": each block as 1,664 32-bit float samples', async () => {
    const messages = await tab.page.evaluate(renderOffline, { quanta: 13 * 4, mode: 'ASR' })
    expect(messages.map((m) => m.bytes)).toEqual([1664 * 4, 1664 * 4, 1664 * 4, 1664 * 4])
    // The sine's second sample: sin(2π · 440 / 16000).
    expect(messages[0].first).toBeCloseTo(Math.sin((2 * Math.PI * 440) / 16000), 3)
  })

  it('in a running audio context, blocks keep pace with the rendered time', async () => {
    const result = await tab.page.evaluate(async () => {
      // Held while the graph is set up, so that only what the worklet sees is counted.
      const context = new AudioContext({ sampleRate: 16000 })
      await context.suspend()
      await context.audioWorklet.addModule('/stanaloneThread/audioCollector.js')
      const node = new AudioWorkletNode(context, 'audio-collector')
      let count = 0
      node.port.onmessage = () => count++
      const tone = new OscillatorNode(context, { frequency: 440 })
      tone.connect(node)
      tone.start()
      const begin = context.currentTime
      await context.resume()
      // At least 10 blocks' worth of rendering (about 1 s), however slowly the machine gets there.
      const deadline = performance.now() + 20000
      while ((context.currentTime - begin) * 16000 < 10 * 1664 && performance.now() < deadline)
        await new Promise((resolve) => setTimeout(resolve, 50))
      await context.suspend()
      const rendered = (context.currentTime - begin) * 16000
      await new Promise((resolve) => setTimeout(resolve, 200))
      await context.close()
      return { count, blocks: rendered / 1664 }
    })
    expect(result.blocks).toBeGreaterThanOrEqual(10)
    expect(Math.abs(result.count - result.blocks), JSON.stringify(result)).toBeLessThanOrEqual(2)
  })

  it('loads under the policy without violations', async () => {
    expect(await tab.problems()).toEqual(noProblems)
  })
})
