// The five legal documents of the viewer, by the query value "type" that selects them.
import PrivacyPolicy from '@/documents/PrivacyPolicy.md?raw'
import TermOfUse from '@/documents/TermOfUse.md?raw'
import PrivacyPolicy_CN from '@/documents/PrivacyPolicy_CN.md?raw'
import TermOfUse_CN from '@/documents/TermOfUse_CN.md?raw'
import BusinessTerms_CN from '@/documents/BusinessTerms_CN.md?raw'

const documents = new Map(Object.entries({ PrivacyPolicy, TermOfUse, PrivacyPolicy_CN, TermOfUse_CN, BusinessTerms_CN }))

export const NOT_FOUND = 'sorry, not found doc!'

// The document for a query value (a text, a list of texts or nothing), or the not-found text.
export function documentFor(type) {
  return (typeof type === 'string' && documents.get(type)) || NOT_FOUND
}
