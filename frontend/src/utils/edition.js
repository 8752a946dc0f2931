// The edition switch: false selects the Chinese edition, the only one of this build. The store field
// isI18nVersion of "windowInfo" has the same meaning; the landing page reads this constant.
export const isI18nEdition = false
