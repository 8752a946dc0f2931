// The origins fixed when the program was built (vite.config.js defines them from the native build's
// configuration).

// The account API: every request of src/api/auth.js goes here.
export const BASE_API = __ZORBEL_ACCOUNT_API_ORIGIN__
// The product's web application, opened by the Chinese edition's logo inside the desktop shell.
export const WEB_ORIGIN = __ZORBEL_WEB_ORIGIN__
// The sibling product: its web application (the international logo) and its API (external sign-in).
export const SIBLING_WEB_ORIGIN = __ZORBEL_SIBLING_WEB_ORIGIN__
export const SIBLING_API_ORIGIN = __ZORBEL_SIBLING_API_ORIGIN__
