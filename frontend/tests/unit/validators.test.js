import { describe, expect, it } from 'vitest'
import { isValidEmail, isValidPhone } from '@/utils/validators.js'

describe('isValidEmail', () => {
  it.each([
    ['ada@example.com', true],
    ['ada_l-2@mail-box.example.com', true],
    ['ada@example.co.uk', true],
    ['ada.lovelace@example.com', false],
    ['ada+tag@example.com', false],
    ['ada@example', false],
    ['@example.com', false],
    ['ada@@example.com', false],
    ['ada@example.com ', false],
    ['', false],
  ])('%j -> %s', (text, valid) => {
    expect(isValidEmail(text)).toBe(valid)
  })
})

describe('isValidPhone', () => {
  it.each([
    ['13812345678', true],
    ['19912345678', true],
    ['12812345678', false],
    ['1381234567', false],
    ['138123456789', false],
    ['+8613812345678', false],
    ['23812345678', false],
    ['1381234567a', false],
  ])('%j -> %s', (text, valid) => {
    expect(isValidPhone(text)).toBe(valid)
  })
})
