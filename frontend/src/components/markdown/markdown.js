// renderMarkdown(text): the document viewer's markdown as HTML, GitHub-flavoured (task lists, tables,
// strikethrough), a single line break inside a paragraph kept as a line break, with the viewer's own
// renderings: headings hold their raw text; bold, italic and inline code become classed elements;
// a block quote becomes an italic span of its raw text; code blocks are coloured by the highlighter.
// Raw markup is never trusted: a "<code" element loses its tags and is coloured by language detection,
// underlines become classed spans, and everything is sanitised at the end (no scripts, no event
// handlers, no javascript: links, no style attributes, which the own origin's policy refuses anyway).
// Throws when the text cannot be rendered.
import MarkdownIt from 'markdown-it'
import taskLists from 'markdown-it-task-lists'
import DOMPurify from 'dompurify'
import { hljs } from '@/utils/highlighter.js'
import bash from 'highlight.js/lib/languages/bash'
import javascript from 'highlight.js/lib/languages/javascript'
import json from 'highlight.js/lib/languages/json'
import markdown from 'highlight.js/lib/languages/markdown'
import plaintext from 'highlight.js/lib/languages/plaintext'
import python from 'highlight.js/lib/languages/python'
import sql from 'highlight.js/lib/languages/sql'
import typescript from 'highlight.js/lib/languages/typescript'
import xml from 'highlight.js/lib/languages/xml'
import yaml from 'highlight.js/lib/languages/yaml'
import { rewriteFences } from './fences.js'

for (const [name, definition] of Object.entries({ bash, javascript, json, markdown, plaintext, python, sql, typescript, xml, yaml }))
  hljs.registerLanguage(name, definition)

const md = new MarkdownIt({ html: true, breaks: true })
md.use(taskLists, { enabled: false })
const { escapeHtml, unescapeAll } = md.utils

// A paragraph that starts like "a. " gets the wider margin.
const LETTER_ITEM = /^[a-z]\.\s/
const CODE_OPEN = /^<code\b[^>]*>/i
const CODE_CLOSE = /<\/code\s*>/i

// Headings keep their raw text; paragraphs learn their margin; "<code" runs inside a paragraph
// become one token of their text.
md.core.ruler.push('zorbel_blocks', (state) => {
  const tokens = state.tokens
  for (let i = 0; i < tokens.length; i++) {
    const token = tokens[i]
    const inline = tokens[i + 1]
    if (token.type === 'heading_open') {
      const text = new state.Token('text', '', 0)
      text.content = inline.content
      inline.children = [text]
    } else if (token.type === 'paragraph_open') {
      token.attrJoin('class', LETTER_ITEM.test(inline.content) ? 'md-p-wide' : 'md-p')
    } else if (token.type === 'inline') {
      token.children = joinRawCode(token.children, state.Token)
    }
  }
  replaceBlockQuotes(state)
})

function joinRawCode(children, Token) {
  const out = []
  for (let i = 0; i < children.length; i++) {
    const child = children[i]
    if (child.type !== 'html_inline' || !CODE_OPEN.test(child.content)) {
      out.push(child)
      continue
    }
    const end = children.findIndex((c, j) => j > i && c.type === 'html_inline' && CODE_CLOSE.test(c.content))
    if (end < 0) {
      out.push(child)
      continue
    }
    const joined = new Token('raw_code', 'code', 0)
    joined.content = children
      .slice(i + 1, end)
      .map((c) => (c.type === 'softbreak' || c.type === 'hardbreak' ? '\n' : c.content))
      .join('')
    out.push(joined)
    i = end
  }
  return out
}

// Each outermost block quote becomes one token holding the quote's source lines without their markers.
function replaceBlockQuotes(state) {
  const tokens = state.tokens
  const lines = state.src.split('\n')
  for (let i = 0; i < tokens.length; i++) {
    if (tokens[i].type !== 'blockquote_open') continue
    let depth = 0
    let end = i
    for (; end < tokens.length; end++) {
      if (tokens[end].type === 'blockquote_open') depth++
      if (tokens[end].type === 'blockquote_close' && --depth === 0) break
    }
    const [from, to] = tokens[i].map
    const quote = new state.Token('raw_quote', 'span', 0)
    quote.content = lines
      .slice(from, to)
      .map((line) => line.replace(/^\s{0,3}(>\s?)+/, ''))
      .join('\n')
      .trim()
    tokens.splice(i, end - i + 1, quote)
  }
}

function highlighted(code, language) {
  if (language && hljs.getLanguage(language)) return { language, html: hljs.highlight(code, { language, ignoreIllegals: true }).value }
  return { language: 'plaintext', html: escapeHtml(code) }
}

function detected(code) {
  return `<code class="hljs language-plaintext">${hljs.highlightAuto(code).value}</code>`
}

const rules = md.renderer.rules
rules.strong_open = () => '<span class="custom-strong">'
rules.strong_close = () => '</span>'
rules.em_open = () => '<span class="custom-em">'
rules.em_close = () => '</span>'
rules.hr = () => '<hr class="custom-hr">\n'
rules.code_inline = (tokens, i) => `<code class="custom-inline-code">${escapeHtml(tokens[i].content)}</code>`
rules.raw_quote = (tokens, i) => `<span class="custom-em md-quote">${escapeHtml(tokens[i].content)}</span>\n`
// Inline text tokens hold their text already decoded.
rules.raw_code = (tokens, i) => detected(tokens[i].content)
rules.fence = (tokens, i) => {
  const token = tokens[i]
  const { language, html } = highlighted(token.content, unescapeAll(token.info).trim().split(/\s+/)[0])
  return `<pre class="md-code"><code class="hljs language-${escapeHtml(language)}">${html}</code></pre>\n`
}
rules.code_block = (tokens, i) => `<pre class="md-code"><code class="hljs language-plaintext">${escapeHtml(tokens[i].content)}</code></pre>\n`
rules.html_block = (tokens, i) => {
  const raw = tokens[i].content
  if (!CODE_OPEN.test(raw.trimStart())) return raw
  return detected(unescapeAll(raw.trimStart().replace(CODE_OPEN, '').replace(CODE_CLOSE, '').trim()))
}
for (const type of ['bullet_list_open', 'ordered_list_open']) {
  const base = rules[type] ?? ((tokens, i, options, env, self) => self.renderToken(tokens, i, options))
  rules[type] = (tokens, i, options, env, self) => {
    tokens[i].attrJoin('class', 'md-list')
    return base(tokens, i, options, env, self)
  }
}

// Sanitises the rendered HTML and turns every underline element into a classed span.
function sanitise(html) {
  const fragment = DOMPurify.sanitize(html, { FORBID_ATTR: ['style'], RETURN_DOM_FRAGMENT: true })
  for (const underline of fragment.querySelectorAll('u')) {
    const span = document.createElement('span')
    span.className = 'custom-underline'
    span.append(...underline.childNodes)
    underline.replaceWith(span)
  }
  const holder = document.createElement('div')
  holder.append(fragment)
  return holder.innerHTML
}

export function renderMarkdown(text) {
  return sanitise(md.render(rewriteFences(text)))
}
