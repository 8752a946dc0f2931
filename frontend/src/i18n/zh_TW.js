// The traditional Chinese catalog: a placeholder; nothing selects it.
export default { test: 'test' }
