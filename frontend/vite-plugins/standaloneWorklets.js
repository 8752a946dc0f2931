// Copies the scripts of stanaloneThread/ into the output folder under the same path, unhashed and
// untouched: pages load them by fixed URL into an audio context's worklet (addModule), outside the
// module graph of the application.
import { readdirSync, readFileSync } from 'node:fs'
import { fileURLToPath, URL } from 'node:url'

const folder = 'stanaloneThread'
const root = fileURLToPath(new URL(`../${folder}/`, import.meta.url))

export function standaloneWorklets() {
  return {
    name: 'zorbel-standalone-worklets',
    // The development server answers their URL with the file as well.
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        const match = req.url && req.url.match(new RegExp(`^/${folder}/([\\w.-]+\\.js)(?:\\?.*)?$`))
        if (!match) return next()
        try {
          const source = readFileSync(root + match[1])
          res.setHeader('Content-Type', 'text/javascript')
          res.end(source)
        } catch {
          next()
        }
      })
    },
    generateBundle() {
      for (const name of readdirSync(root).filter((n) => n.endsWith('.js'))) {
        this.emitFile({ type: 'asset', fileName: `${folder}/${name}`, source: readFileSync(root + name) })
      }
    },
  }
}
