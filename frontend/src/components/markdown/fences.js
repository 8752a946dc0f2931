// rewriteFences(text): the fenced code blocks of a markdown text before it is rendered. A block whose
// language word is "markdown" (any case) loses its opening and its closing fence, so that its content
// renders as markdown, fences inside it included; every other block is written with backtick fences.
// Fences always close in pairs: a closing fence closes the innermost open block only, a block left open
// at the end is closed there, and a code block's fence is made longer than any backtick run that starts
// one of its lines, so that its content cannot close it early.

// Up to three spaces, then three or more backticks or tildes, then the info text.
const FENCE = /^( {0,3})(`{3,}|~{3,})(.*)$/

function opening(line) {
  const m = FENCE.exec(line)
  // A backtick fence's info text holds no backtick (CommonMark).
  if (!m || (m[2][0] === '`' && m[3].includes('`'))) return null
  return { indent: m[1], char: m[2][0], length: m[2].length, info: m[3] }
}

function closes(line, open) {
  const m = FENCE.exec(line)
  return Boolean(m && m[2][0] === open.char && m[2].length >= open.length && m[3].trim() === '')
}

function language(info) {
  return info.trim().split(/\s+/)[0] ?? ''
}

function writeCodeBlock(out, block) {
  let longest = 2
  for (const line of block.lines) {
    const run = /^ {0,3}(`+)/.exec(line)
    if (run) longest = Math.max(longest, run[1].length)
  }
  const fence = '`'.repeat(longest + 1)
  // A backtick fence's info text may hold no backtick; a tilde fence's may.
  out.push(block.indent + fence + block.info.replaceAll('`', ''), ...block.lines, block.indent + fence)
}

export function rewriteFences(text) {
  const out = []
  // Open markdown blocks (their fences dropped), innermost last.
  const markdownBlocks = []
  let code = null
  for (const line of text.split('\n')) {
    if (code) {
      if (closes(line, code)) {
        writeCodeBlock(out, code)
        code = null
      } else {
        code.lines.push(line)
      }
      continue
    }
    const innermost = markdownBlocks.at(-1)
    if (innermost && closes(line, innermost)) {
      markdownBlocks.pop()
      continue
    }
    const fence = opening(line)
    if (!fence) {
      out.push(line)
    } else if (/^markdown$/i.test(language(fence.info))) {
      markdownBlocks.push(fence)
    } else {
      code = { ...fence, lines: [] }
    }
  }
  if (code) writeCodeBlock(out, code)
  return out.join('\n')
}
