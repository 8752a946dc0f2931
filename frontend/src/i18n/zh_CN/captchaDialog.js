// Namespace "captchaDialog": the captcha dialog of the e-mail sign-in.
export default {
  title: '请输入图片中的数字',
  confirm: '确认',
  enterNumber: '请输入图片中的数字。',
  enterSixDigits: '请输入六位验证码。',
}
