import { describe, expect, it } from 'vitest';
import { errorText, wholeErrorText } from './errorText';

describe('errorText', () => {
  const CASES: [string, unknown, string][] = [
    ['the part after the last ": "', 'Error: connect failed: timed out', 'timed out'],
    ['the message of an embedded JSON object', 'request failed {"code":401,"message":"bad password"} (HTTP 401)', 'bad password'],
    ['the last non-blank line', 'first line\r\n  second: line two  \n\n', 'line two'],
    ['a last line that ends with a colon, whole', 'Waiting for input:\n', 'Waiting for input:'],
    ['an Error object by its message', new Error('Auth: denied'), 'denied'],
    ['an object by its message property', { message: 42 }, '42'],
    ['any other value as text', 404, '404'],
    ['an embedded object whose message is blank, by its lines', 'x {"message":"  "}', 'x {"message":"  "}'],
    ['text with braces that are no JSON, by its lines', 'bad {token: here}', 'here}'],
  ];

  it.each(CASES)('gives %s', (_, value, expected) => {
    expect(errorText(value, 'fallback')).toBe(expected);
  });

  it.each([[''], [null], [undefined], [new Error('')]])('gives the fallback for %j', (value) => {
    expect(errorText(value, 'Could not connect')).toBe('Could not connect');
  });

  it('falls back to an empty text without a fallback', () => {
    expect(errorText(null)).toBe('');
  });
});

describe('wholeErrorText', () => {
  const REFUSAL = 'Keyboard-interactive authentication failed for target host (server still offers: publickey, keyboard-interactive)';

  it.each([
    ['a refusal whose tail follows ": "', `  ${REFUSAL}\n`, REFUSAL],
    ['an Error object by its message', new Error('Auth: denied'), 'Auth: denied'],
    ['nothing by the fallback', '  ', 'fallback'],
  ])('keeps %s whole', (_, value, expected) => {
    expect(wholeErrorText(value, 'fallback')).toBe(expected);
  });
});
