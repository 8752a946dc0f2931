// The English catalog, one module per namespace.
import captchaDialog from './captchaDialog.js'
import carousel from './carousel.js'
import home from './home.js'
import login from './login.js'
import message from './message.js'

export default { home, carousel, login, captchaDialog, message }
