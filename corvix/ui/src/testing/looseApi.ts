/**
 * A fake of command methods typed as the API it stands in for, its mocks kept:
 * the fake's answers are the test's own, often shapes the native side never sends.
 */
export const looseApi = <T, F extends { [K in keyof T]: unknown } = { [K in keyof T]: unknown }>(fake: F): F & T =>
  fake as F & T;
