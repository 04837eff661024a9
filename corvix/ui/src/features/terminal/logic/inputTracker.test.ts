import { describe, expect, it } from 'vitest';
import type { ShellType } from '../../../model/types';
import {
  CompositionFilter,
  GATHERED_PIECE_LIMIT,
  HISTORY_QUEUE_LIMIT,
  historyListing,
  HistoryQueue,
  InputCoalescer,
  LocalLineTracker,
  PasswordWatch,
  pieces,
  withoutCsiEnd,
} from './inputTracker';

function rig(shellType: ShellType, history: string[] = []) {
  const writes: string[] = [];
  const echoes: string[] = [];
  const recorded: string[] = [];
  const timers: (() => void)[] = [];
  const out = new InputCoalescer((data) => writes.push(data), (run) => timers.push(run));
  const watch = new PasswordWatch();
  const tracker = new LocalLineTracker({
    shellType,
    out,
    watch,
    history: () => history,
    echo: (text) => echoes.push(text),
    record: (command) => recorded.push(command),
  });
  const type = (text: string) => {
    tracker.handle(text);
    timers.splice(0).forEach((run) => run());
  };
  return { writes, echoes, recorded, watch, type, tracker, out };
}

describe('local line tracker', () => {
  it('prints "history" locally and sends Ctrl+C instead of the carriage return', () => {
    const r = rig('bash', ['ls', 'pwd']);
    r.type('history\r');
    expect(r.echoes).toEqual([historyListing(['ls', 'pwd'])]);
    expect(historyListing(['ls'])).toBe('\r\n     1  ls\r\n\r\n');
    expect(historyListing([])).toBe('\r\n  (no history)\r\n\r\n');
    expect(r.writes).toEqual(['history', '\x03']);
    expect(r.recorded).toEqual([]);
  });

  it.each([
    ['!2', ['a', 'b', 'c'], ['!2', '\x03', 'b\r'], ['b']],
    ['!!', ['a', 'b'], ['!!', '\x03', 'b\r'], ['b']],
    ['!9', ['a'], ['!9', '\r'], ['!9']],
    ['!0', ['a'], ['!0', '\r'], ['!0']],
  ])('%s with %j', (word, history, writes, recorded) => {
    const r = rig('bash', history);
    r.type(`${word}\r`);
    expect(r.writes).toEqual(writes);
    expect(r.recorded).toEqual(recorded);
  });

  it.each<[ShellType, string, string[]]>([
    ['cmd', '\f', ['cls\r']],
    ['cmd', 'dir\f', ['dir']],
    ['bash', '\f', ['\f']],
    ['powershell', 'abc\x15', ['abc', '\x7f\x7f\x7f']],
    ['cmd', '\x15', []],
    ['bash', 'abc\x15', ['abc', '\x15']],
  ])('%s %j writes %j', (shell, text, writes) => {
    const r = rig(shell);
    r.type(text);
    expect(r.writes).toEqual(writes);
    expect(r.tracker.line).toBe('');
  });

  it('drops mouse reports and cursor-position requests, sends other sequences whole and in order', () => {
    const r = rig('bash');
    r.type('a\x1b[M !!b\x1b[<0;3;4Mc\x1b[6n\x1b[A\x1b[3~\x1bOP');
    expect(r.writes).toEqual(['abc', '\x1b[A', '\x1b[3~', '\x1bOP']);
    const order = rig('bash');
    order.type('ab\x1b[Acd');
    expect(order.writes).toEqual(['ab', '\x1b[A', 'cd']);
  });

  it('sends a lone ESC at the end of a text by itself', () => {
    const r = rig('bash');
    r.type('\x1b');
    expect(r.writes).toEqual(['\x1b']);
  });

  it('backspace shortens the line', () => {
    const r = rig('bash');
    r.type('lsx\x7f\r');
    expect(r.recorded).toEqual(['ls']);
  });

  it.each(['Password:', '密码：', 'Enter verification code', 'PIN ', '\x1b[1mpassphrase\x1b[0m: '])(
    'after %j the next line is kept out of the history, the one after is recorded',
    (prompt) => {
      const r = rig('bash');
      r.watch.feed(prompt);
      r.type('secret\r');
      r.type('ls\r');
      expect(r.recorded).toEqual(['ls']);
    },
  );

  it('keeps the output tail at 240 characters', () => {
    const watch = new PasswordWatch();
    watch.feed('y'.repeat(500));
    expect(watch.tail).toHaveLength(240);
    expect(watch.flag).toBe(false);
  });

  it('ends a long output as the whole of it would without its CSI sequences, whichever byte of one the scan starts at', () => {
    const keep = 8;
    const escapes = ['\x1b[38;5;196m', '\x1b[?25l', '\x1b[ q', '\x1b[m', '\x1b]0;t\x07', '\x1b[1;2'];
    const ends = ['', 'b'.repeat(7), '\x1b[0m'.repeat(40) + 'cd', ' 1;2'.repeat(30)];
    for (const escape of escapes)
      for (const end of ends)
        for (let after = 0; after < 4 * keep + escape.length + 2; after++) {
          const text = 'a'.repeat(100) + escape + 'b'.repeat(after) + end;
          const whole = text.replace(/\x1b\[[\x30-\x3f]*[\x20-\x2f]*[\x40-\x7e]/g, '');
          const got = withoutCsiEnd(text, keep);
          expect(whole.endsWith(got) && (got.length >= keep || got === whole), JSON.stringify(text)).toBe(true);
        }
  });

  it('finds a prompt at the end of a long flood', () => {
    const watch = new PasswordWatch();
    watch.feed('x'.repeat(100_000) + '\x1b[1mPassword:\x1b[0m ');
    expect(watch.flag).toBe(true);
  });
});

describe('input coalescing', () => {
  it('sends one write per turn, or at once at 128 characters', () => {
    const writes: string[] = [];
    const timers: (() => void)[] = [];
    const out = new InputCoalescer((d) => writes.push(d), (run) => timers.push(run));
    out.push('x'.repeat(127));
    expect(writes).toEqual([]);
    out.push('y');
    expect(writes).toHaveLength(1);
    out.push('a');
    out.push('b');
    out.arm();
    out.arm();
    timers.forEach((run) => run());
    expect(writes[1]).toBe('ab');
    expect(timers).toHaveLength(1);
  });
});

describe('a gathered paste', () => {
  it.each<ShellType>(['bash', 'cmd'])('leaves a %s tab whole, in order, in a few pieces', (shell) => {
    const r = rig(shell);
    const lines = Array.from({ length: 5000 }, (_, i) => `line ${i} \x1b[A tail`);
    const text = `${lines.join('\r')}\r`;
    r.out.gather(() => r.tracker.handle(text));
    expect(r.writes.join('')).toBe(text);
    expect(r.writes.length).toBe(Math.ceil(text.length / GATHERED_PIECE_LIMIT));
    expect(r.recorded).toHaveLength(5000);
    r.type('x');
    expect(r.writes.at(-1)).toBe('x');
  });

  it('never cuts a surrogate pair', () => {
    const text = 'a' + '😀'.repeat(40);
    const cut = pieces(text, 8);
    expect(cut.join('')).toBe(text);
    for (const piece of cut) expect(piece.length <= 8 && !/[\ud800-\udbff]$/.test(piece)).toBe(true);
  });
});

describe('history queue', () => {
  it('appends one after another past a failure, keeping the newest when too many wait', async () => {
    const appended: string[] = [];
    let running = 0;
    let widest = 0;
    const queue = new HistoryQueue(async (command) => {
      widest = Math.max(widest, ++running);
      await Promise.resolve();
      running--;
      if (command === 'c0') throw new Error('refused');
      appended.push(command);
    });
    for (let i = 0; i < HISTORY_QUEUE_LIMIT + 50; i++) queue.add(`c${i}`);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(widest).toBe(1);
    expect(appended).toEqual(Array.from({ length: HISTORY_QUEUE_LIMIT }, (_, i) => `c${i + 50}`));
    queue.add('later');
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(appended.at(-1)).toBe('later');
  });
});

describe('composition clean-up', () => {
  it('drops the widget repeat of a fallback result and passes only what is new', () => {
    let now = 0;
    const f = new CompositionFilter(() => now);
    expect(f.fallbackShouldSend('你好')).toBe(true);
    now = 50;
    expect(f.filter('你好')).toBe('');
    expect(f.fallbackShouldSend('世界')).toBe(true);
    expect(f.filter('世界!')).toBe('!');
    expect(f.fallbackShouldSend('abc')).toBe(true);
    expect(f.filter('ab')).toBe('');
    expect(f.filter('c')).toBe('');
    now = 1000;
    expect(f.fallbackShouldSend('x')).toBe(true);
    now = 1200;
    expect(f.filter('x')).toBe('x');
  });

  it('does not send a composition the widget delivered less than 100 ms before', () => {
    let now = 0;
    const f = new CompositionFilter(() => now);
    f.noteDelivered('你好啊');
    now = 60;
    expect(f.fallbackShouldSend('你好')).toBe(false);
    now = 200;
    expect(f.fallbackShouldSend('你好')).toBe(true);
  });
});
