// Namespace "home": the landing page. Its texts come with the landing page.
export default {}
