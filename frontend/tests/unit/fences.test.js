// The fenced code blocks of the document viewer's markdown before rendering: "markdown" blocks give up
// their fences, other blocks get backtick fences, and fences always close in pairs.
import { describe, expect, it } from 'vitest'
import { rewriteFences } from '@/components/markdown/fences.js'

describe('rewriteFences', () => {
  it.each([
    ['a backtick block stays', '```js\nlet a\n```\ntext', '```js\nlet a\n```\ntext'],
    ['a tilde block gets backticks', '~~~python\nx = 1\n~~~', '```python\nx = 1\n```'],
    ['a longer fence becomes three backticks', '`````\nplain\n`````', '```\nplain\n```'],
    ['a markdown block loses both fences', '```markdown\n# Title\n```\nafter', '# Title\nafter'],
    ['the language word in any case', '~~~MarkDown\n**bold**\n~~~', '**bold**'],
    [
      'a code block inside a markdown block keeps its own pair',
      '```markdown\n```js\nx()\n```\n**still markdown**\n```\nafter',
      '```js\nx()\n```\n**still markdown**\nafter',
    ],
    [
      'backtick lines inside a code block cannot close it',
      '````text\n```\ninner\n```\n````\nafter',
      '````text\n```\ninner\n```\n````\nafter',
    ],
    ['a closing fence must be as long as its opening one', '````\n```\n````', '````\n```\n````'],
    ['a code block left open is closed at the end', '```js\nx()', '```js\nx()\n```'],
    ['a markdown block left open just ends', '```markdown\n- item', '- item'],
    ['a backtick in a tilde fence\'s info text is dropped', '~~~ a`b\nx\n~~~', '``` ab\nx\n```'],
    ['no fence, no change', 'a. item\n\nB. other', 'a. item\n\nB. other'],
  ])('%s', (_, text, rewritten) => expect(rewriteFences(text)).toBe(rewritten))
})
