// Namespace "captchaDialog": the captcha dialog of the e-mail sign-in.
export default {
  title: 'Enter the number you see on the picture',
  confirm: 'Confirm',
  enterNumber: 'Please enter the number you see on the picture.',
  enterSixDigits: 'Please enter the six-digit verification code.',
}
