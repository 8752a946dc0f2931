// The syntax highlighter's core with the languages of the landing page's interview demo (Java, CSS).
// The document viewer registers a few more on the same instance when it loads.
import hljs from 'highlight.js/lib/core'
import java from 'highlight.js/lib/languages/java'
import css from 'highlight.js/lib/languages/css'

hljs.registerLanguage('java', java)
hljs.registerLanguage('css', css)

export { hljs }
