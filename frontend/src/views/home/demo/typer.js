// createTyper(target, text, pause): the interview demo's typewriter. Creating it empties the element
// (a selector or the element itself). `start` types the text after the start pause (100 ms when none
// is given): the text is cut at spaces into units, each unit after the first keeping its leading
// space, and the units appear one by one, 30 ms apart, behind a blinking "|" cursor; a text that holds
// markup is typed element by element, each element inserted empty first and its content typed into
// it. When the last unit is shown the cursor goes and `start` yields true. `reset` stops the typing at
// once (its pending timer cleared; `start` then yields false); what is already shown stays.
// Written here because the unit rule and the element-by-element typing are fixed behaviour that the
// typing libraries do not offer (they type by character).

export const UNIT_INTERVAL_MS = 30

// The units of one text: "a b  c" -> ["a", " b", " ", " c"].
export function unitsOf(text) {
  return text.split(/(?= )/)
}

// The steps that type a node's children into `parent`, in order: each step either inserts an empty
// element (and the steps for its content follow) or appends one unit of text.
function* steps(source, parent) {
  for (const node of source.childNodes) {
    if (node.nodeType === Node.TEXT_NODE) {
      for (const unit of unitsOf(node.textContent)) if (unit) yield { parent, unit }
    } else if (node.nodeType === Node.ELEMENT_NODE) {
      const element = node.cloneNode(false)
      yield { parent, element }
      yield* steps(node, element)
    }
  }
}

export function createTyper(target, text, pause = 100) {
  const element = typeof target === 'string' ? document.querySelector(target) : target
  element.replaceChildren()
  const cursor = document.createElement('span')
  cursor.className = 'typer-cursor'
  cursor.textContent = '|'
  let timer = null
  let wake = null
  let stopped = false

  const sleep = (ms) =>
    new Promise((resolve) => {
      wake = resolve
      timer = setTimeout(() => resolve(true), ms)
    })

  async function start() {
    if (stopped) return false
    // The text is our own catalog's: parsed inert in a template, never run.
    const template = document.createElement('template')
    template.innerHTML = text
    element.append(cursor)
    if (!(await sleep(pause)) || stopped) return false
    let shown = false
    for (const step of steps(template.content, element)) {
      if (step.element) {
        step.parent.append(step.element)
        continue
      }
      if (shown && (!(await sleep(UNIT_INTERVAL_MS)) || stopped)) return false
      step.parent.append(step.unit, cursor)
      shown = true
    }
    cursor.remove()
    return true
  }

  function reset() {
    stopped = true
    clearTimeout(timer)
    cursor.remove()
    wake?.(false)
  }

  return { start, reset }
}
