import { describe, expect, it } from 'vitest';
import { jumpTarget, MAX_MARKS, PromptMarkParser } from './promptMarks';

const B = '\x1b]133;B\x07';
const A = '\x1b]133;A\x07';
const D = (code: string) => `\x1b]133;D;${code}\x07`;

function parserAt(times: number[]) {
  let i = 0;
  return new PromptMarkParser(() => times[Math.min(i++, times.length - 1)]);
}

describe('prompt-mark parser', () => {
  it('removes marks, keeps other OSC sequences, and completes a mark with its line and code', () => {
    const p = new PromptMarkParser();
    expect(p.feed(`${A}$ ${B}`)).toEqual({ text: '$ ', marks: [{ at: 0, body: '133;A' }, { at: 2, body: '133;B' }] });
    p.apply('133;B', 7);
    expect(p.feedAndApply(`ls\r\n\x1b]0;title\x07out${D('2')}`, () => 9)).toBe('ls\r\n\x1b]0;title\x07out');
    expect(p.takeCompleted()).toEqual([{ line: 7, exitCode: 2, durationMs: null }]);
    expect(p.takeCompleted()).toEqual([]);
  });

  it('recognises an OSC split across chunks, also at ESC of the ST terminator', () => {
    const p = new PromptMarkParser();
    expect(p.feed('a\x1b]13')).toEqual({ text: 'a', marks: [] });
    expect(p.feed('3;B\x1b')).toEqual({ text: '', marks: [] });
    expect(p.feed('\\b')).toEqual({ text: 'b', marks: [{ at: 0, body: '133;B' }] });
  });

  it.each([
    ['D without status', '\x1b]133;D\x07', null],
    ['non-numeric status', D('x1'), null],
    ['negative status', D('-1'), -1],
  ])('%s', (_name, mark, code) => {
    const p = new PromptMarkParser();
    p.feedAndApply(B + mark, () => 0);
    expect(p.marks[0].exitCode).toBe(code);
  });

  it('measures durations from C to D; a D without an open mark or after A completes nothing', () => {
    const p = parserAt([1000, 13500]);
    p.feedAndApply(`${B}\x1b]133;C\x07`, () => 3);
    p.feedAndApply(D('0'), () => 5);
    expect(p.marks).toEqual([{ line: 3, exitCode: 0, durationMs: 12500 }]);
    p.feedAndApply(`${D('1')}${B}${A}${D('1')}`, () => 6);
    expect(p.marks).toHaveLength(1);
  });

  it('keeps at most 600 marks, the newest', () => {
    const p = new PromptMarkParser();
    for (let line = 0; line < MAX_MARKS + 5; line++) p.feedAndApply(B + D('0'), () => line);
    expect(p.marks).toHaveLength(MAX_MARKS);
    expect(p.marks[0].line).toBe(5);
  });

  it('passes a held-back part beyond the cap on instead of losing it, and an OSC cut by a newline unchanged', () => {
    const p = new PromptMarkParser();
    const long = `\x1b]0;${'x'.repeat(5000)}`;
    expect(p.feed(long).text).toBe(long);
    expect(p.feed('\x1b]0;half\nnext').text).toBe('\x1b]0;half\nnext');
  });

  it('reads the working folder, percent-decoded, or as written when decoding fails', () => {
    const p = new PromptMarkParser();
    p.feedAndApply('\x1b]7;file://host/home/me/My%20Dir\x07', () => 0);
    expect(p.currentFolder).toBe('/home/me/My Dir');
    p.feedAndApply('\x1b]7;file://host/bad%E0%A4%A\x1b\\', () => 0);
    expect(p.currentFolder).toBe('/bad%E0%A4%A');
  });
});

describe('jumps', () => {
  it.each([
    [[2, 10, 20], 15, 'prev', 10],
    [[2, 10, 20], 1, 'prev', 20],
    [[2, 10, 20], 10, 'next', 20],
    [[2, 10, 20], 25, 'next', 'bottom'],
    [[], 3, 'prev', null],
  ] as const)('marks %j, cursor %d, %s → %s', (lines, cursor, direction, target) => {
    expect(jumpTarget(lines, cursor, direction)).toBe(target);
  });
});
