// Namespace "message": the message box (src/components/message/).
export default {
  notifications: '通知',
}
