// Namespace "login": the sign-in layout.
export default {
  welcome: '',
  productName: 'Zorbel',
}
