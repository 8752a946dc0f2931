// Namespace "carousel": the landing page's carousel. Its texts come with the landing page.
export default {}
