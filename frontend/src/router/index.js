// The router: history mode at "/", the route table, its guards, and navigation helpers that catch a
// refused navigation (a route that does not exist, such as "JDV2", or one a guard cancels) so that no
// rejection is left unhandled.
import { createRouter, createWebHistory } from 'vue-router'
import { isShell } from '@/utils/shell.js'
import { signInRoute } from '@/utils/edition.js'
import { useLoginToken } from '@/stores/loginToken.js'

// Inside the desktop shell the landing page gives way to the interview page of the remote web
// application (no route of this table has that name, so the router refuses it and the view stays).
function homeGuard() {
  return isShell() ? { name: 'JDV2' } : true
}

// Entering "/login" itself lands on the sign-in page of the active edition. Only paths are logged:
// queries carry codes, e-mail addresses and tokens.
function loginGuard(to, from) {
  console.log('login guard', to.path, from.path)
  if (to.name !== 'login') return true
  return signInRoute(to.query)
}

export const routes = [
  { path: '/', redirect: { name: 'Home' } },
  {
    path: '/',
    name: 'Home',
    alias: '/Home',
    beforeEnter: homeGuard,
    component: () => import('@/views/home/HomeView.vue'),
  },
  {
    path: '/login',
    name: 'login',
    beforeEnter: loginGuard,
    component: () => import('@/views/login/LoginView.vue'),
    children: [
      { path: 'signin-cn', name: 'login-signin-cn', component: () => import('@/views/login/SigninCn.vue') },
      { path: 'signin', name: 'login-signin', component: () => import('@/views/login/SigninI18n.vue') },
      { path: 'signup', name: 'login-signup', component: () => import('@/views/login/SignupI18n.vue') },
      {
        path: 'forget-password',
        name: 'login-forget-password',
        component: () => import('@/views/login/ForgetPasswordI18n.vue'),
      },
    ],
  },
  {
    path: '/document',
    redirect: '/document/policy',
    component: () => import('@/components/layouts/RouterViewLayout.vue'),
    children: [{ path: 'policy', name: 'document-policy', component: () => import('@/views/document/DocumentView.vue') }],
  },
]

export const routerIns = createRouter({ history: createWebHistory('/'), routes })

// Every navigation loads the stored token first (the store's first use reads it).
routerIns.beforeEach(() => {
  useLoginToken()
  return true
})

routerIns.onError((error, to) => {
  console.error('navigation failed', to?.path, error?.message ?? error)
})

// router.push / router.replace that settle with the failure (or undefined) instead of rejecting. A
// name that no route has makes the router throw at once, before it returns a promise: caught too.
async function settle(navigate) {
  try {
    return await navigate()
  } catch (error) {
    return error
  }
}

export function pushRoute(to) {
  return settle(() => routerIns.push(to))
}

export function replaceRoute(to) {
  return settle(() => routerIns.replace(to))
}

// Opens a legal document in the viewer.
export function openDocument(type) {
  return pushRoute({ name: 'document-policy', query: { type } })
}
