// Namespace "login": the sign-in layout.
export default {
  welcome: 'Welcome to',
  productName: 'Quillet',
}
