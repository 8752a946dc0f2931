// "HH:MM:SS" of a moment (milliseconds since the epoch) in UTC, as the token check logs it.
export function utcClock(ms) {
  const date = new Date(Number.isFinite(ms) ? ms : 0)
  return [date.getUTCHours(), date.getUTCMinutes(), date.getUTCSeconds()]
    .map((n) => String(n).padStart(2, '0'))
    .join(':')
}
