// The one theme of the widget kit. Despite its name it is a light theme. Pages use its colours as
// theme variables (rgb(var(--v-theme-font-color-1)), class "text-font-color-2", ...). Plain data: the
// build also reads it to make the static theme style sheet (vite-plugins/widgetKitTheme.js).
export const themeName = 'myCustomDarkTheme'

export const myCustomDarkTheme = {
  dark: false,
  colors: {
    surface: '#fff',
    'font-color-1': '#170F49',
    'font-color-2': '#6E56CF',
    'font-color-3': '#AF86E2',
    'font-color-4': '#6F6C90',
    'bg-color-1': '#fff',
    'linear-gradient-start-bg': '#B34DFA',
    'linear-gradient-end-bg': '#3C49DE',
    'linear-gradient-start-text': '#B560F2',
    'linear-gradient-end-text': '#3348DB',
  },
}

export const themeOptions = {
  defaultTheme: themeName,
  themes: { [themeName]: myCustomDarkTheme },
}
