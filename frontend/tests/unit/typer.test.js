// The interview demo's typewriter: units cut at spaces, a start pause, 30 ms between units behind a
// cursor, markup typed element by element, and a reset that stops it with nothing left pending.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createTyper, unitsOf } from '@/views/home/demo/typer.js'

beforeEach(() => vi.useFakeTimers())
afterEach(() => {
  vi.useRealTimers()
  document.body.innerHTML = ''
})

function target(content = 'old text') {
  const element = document.createElement('div')
  element.id = 'typed'
  element.textContent = content
  document.body.appendChild(element)
  return element
}

const shown = (element) => element.textContent.replace('|', '')

describe('unitsOf', () => {
  it.each([
    ['a b  c', ['a', ' b', ' ', ' c']],
    ['没有空格的一句话', ['没有空格的一句话']],
    [' lead', [' lead']],
    ['', ['']],
  ])('%j -> %j', (text, units) => expect(unitsOf(text)).toEqual(units))
})

describe('createTyper', () => {
  it('empties its element, waits the start pause, then shows one unit every 30 ms behind a cursor', async () => {
    const element = target()
    const typer = createTyper('#typed', 'one two three')
    expect(element.textContent).toBe('')
    const done = typer.start()
    await vi.advanceTimersByTimeAsync(99)
    expect(shown(element)).toBe('')
    expect(element.querySelector('.typer-cursor')).not.toBeNull()
    await vi.advanceTimersByTimeAsync(1)
    expect(shown(element)).toBe('one')
    await vi.advanceTimersByTimeAsync(29)
    expect(shown(element)).toBe('one')
    await vi.advanceTimersByTimeAsync(1)
    expect(shown(element)).toBe('one two')
    await vi.advanceTimersByTimeAsync(30)
    expect(await done).toBe(true)
    expect(element.innerHTML).toBe('one two three')
    expect(vi.getTimerCount()).toBe(0)
  })

  it('takes a start pause of its own', async () => {
    const element = target()
    const done = createTyper(element, 'x', 500).start()
    await vi.advanceTimersByTimeAsync(499)
    expect(shown(element)).toBe('')
    await vi.advanceTimersByTimeAsync(1)
    expect(await done).toBe(true)
    expect(element.textContent).toBe('x')
  })

  it('types markup element by element: each element first, empty, then its content', async () => {
    const element = target()
    const text = '<span class="demo-num">1.</span> <span class="demo-strong">two words</span><br>after it'
    const done = createTyper(element, text).start()
    await vi.advanceTimersByTimeAsync(100)
    // The first element is in, holding its first unit; the cursor follows the text into it.
    expect(element.querySelector('.demo-num').textContent).toBe('1.|')
    await vi.advanceTimersByTimeAsync(30)
    expect(shown(element)).toBe('1. ')
    await vi.advanceTimersByTimeAsync(30)
    expect(element.querySelector('.demo-strong').textContent).toBe('two|')
    expect(element.querySelector('br')).toBeNull()
    await vi.advanceTimersByTimeAsync(30 * 3)
    expect(await done).toBe(true)
    expect(element.innerHTML).toBe(text)
  })

  it('reset stops it at once: start yields false, what is shown stays, no timer is left', async () => {
    const element = target()
    const typer = createTyper(element, 'a b c d e f')
    const done = typer.start()
    await vi.advanceTimersByTimeAsync(100 + 30)
    typer.reset()
    expect(await done).toBe(false)
    expect(element.textContent).toBe('a b')
    expect(vi.getTimerCount()).toBe(0)
    await vi.advanceTimersByTimeAsync(1000)
    expect(element.textContent).toBe('a b')
  })

  it('a typer reset before it started never types', async () => {
    const element = target()
    const typer = createTyper(element, 'never')
    typer.reset()
    expect(await typer.start()).toBe(false)
    expect(element.textContent).toBe('')
    expect(vi.getTimerCount()).toBe(0)
  })
})
