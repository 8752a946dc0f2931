// A build plugin that serves one generated module under the import name `id` (such as
// "virtual:pixel-scale.css"); `load` makes its text and is called with the bundler's plugin context.
export function virtualModule(name, id, load) {
  const resolved = '\0' + id
  return {
    name,
    // Filtered hooks: the bundler calls them for this one module only.
    resolveId: {
      filter: { id: new RegExp(`^${id}$`) },
      handler: () => resolved,
    },
    load: {
      filter: { id: new RegExp(`^\\0${id}$`) },
      handler: load,
    },
  }
}
