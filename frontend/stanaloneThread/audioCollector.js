// The audio worklet "audio-collector": gathers the first channel of its first input into blocks of a
// set duration and, per block, posts either the block's peak level ({curVolume}, mode "VOLUME") or the
// block's samples as a transferred buffer of 32-bit floats (mode "ASR"). The page switches the mode by
// posting {changeMode: "VOLUME" | "ASR"}. It does not resample: block lengths follow the sampleRate
// option, whatever the audio context's own rate. Loaded by URL with audioWorklet.addModule().

const DEFAULT_SAMPLE_RATE = 16000
const DEFAULT_BLOCK_DURATION = 100
// The staging buffer's capacity in samples: allocated once, grown only for a block longer than this,
// and shrunk back after that block.
const BASE_BUFFER_SIZE = 1024 * 1024
const MODES = ['VOLUME', 'ASR']

class AudioCollector extends AudioWorkletProcessor {
  constructor(options) {
    super()
    const given = options?.processorOptions ?? {}
    this.sampleRate = given.sampleRate || DEFAULT_SAMPLE_RATE
    this.blockDuration = given.blockDuration || DEFAULT_BLOCK_DURATION
    this.bufferSize = BASE_BUFFER_SIZE
    this.mergeBuffer = new Float32Array(this.bufferSize)
    this.bufferIndex = 0
    // The quanta of the block being assembled (copies: the engine reuses its input arrays).
    this.blockData = []
    this.blockLength = 0
    this.blockDataMaxVolume = 0
    this.analyzeMode = 'VOLUME'
    this.port.onmessage = (event) => {
      const mode = event.data?.changeMode
      if (MODES.includes(mode)) this.analyzeMode = mode
    }
  }

  process(inputs) {
    const input = inputs[0]
    if (!input || input.length === 0) return true
    const samples = input[0]
    let peak = 0
    for (let i = 0; i < samples.length; i++) {
      const level = Math.abs(samples[i])
      if (level > peak) peak = level
    }
    if (peak > this.blockDataMaxVolume) this.blockDataMaxVolume = peak
    this.blockData.push(samples.slice())
    this.blockLength += samples.length
    if ((1000 / this.sampleRate) * this.blockLength >= this.blockDuration) this.finishBlock()
    return true
  }

  finishBlock() {
    this.stage()
    if (this.analyzeMode === 'VOLUME') {
      this.port.postMessage({ curVolume: this.blockDataMaxVolume })
    } else {
      const block = this.mergeBuffer.slice(0, this.bufferIndex)
      this.port.postMessage(block.buffer, [block.buffer])
    }
    this.bufferIndex = 0
    if (this.bufferSize > BASE_BUFFER_SIZE) {
      this.bufferSize = BASE_BUFFER_SIZE
      this.mergeBuffer = new Float32Array(this.bufferSize)
    }
    this.blockData = []
    this.blockLength = 0
    this.blockDataMaxVolume = 0
  }

  // Copies the block into the staging buffer, doubling its capacity until the block fits.
  stage() {
    const needed = this.bufferIndex + this.blockLength
    if (needed > this.bufferSize) {
      let size = this.bufferSize * 2
      while (size < needed) size *= 2
      const grown = new Float32Array(size)
      grown.set(this.mergeBuffer.subarray(0, this.bufferIndex))
      this.mergeBuffer = grown
      this.bufferSize = size
    }
    for (const quantum of this.blockData) {
      this.mergeBuffer.set(quantum, this.bufferIndex)
      this.bufferIndex += quantum.length
    }
  }
}

registerProcessor('audio-collector', AudioCollector)
