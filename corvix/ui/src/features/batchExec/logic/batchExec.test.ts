import { describe, expect, it } from 'vitest';
import {
  batchTargets,
  HISTORY_KEY,
  inSentOrder,
  itemOutput,
  readHistory,
  reportText,
  toggled,
  withCommand,
  writeHistory,
  type BatchExecResult,
} from './batchExec';

const item = (tabId: string, fields: Partial<BatchExecResult> = {}): BatchExecResult => ({
  tabId, ok: true, stdout: '', stderr: '', exitCode: 0, error: null, durationMs: 5, ...fields,
});

describe('batch execution rules', () => {
  it('takes the open SSH tabs in order, a tab without a state as offline', () => {
    const tabs = [
      { id: 'a', name: 'A', shellType: 'ssh' as const },
      { id: 'l', name: 'L', shellType: 'bash' as const },
      { id: 'b', name: 'B', shellType: 'ssh' as const },
      { id: 'c', name: 'C', shellType: 'ssh' as const },
    ];
    expect(batchTargets(tabs, { a: 'connected', b: 'disconnected', l: 'connected' })).toEqual([
      { id: 'a', name: 'A', connected: true },
      { id: 'b', name: 'B', connected: false },
      { id: 'c', name: 'C', connected: false },
    ]);
  });

  it('keeps the selection in the order ids were ticked', () => {
    expect(toggled(toggled(toggled(['b'], 'a'), 'c'), 'b')).toEqual(['a', 'c']);
  });

  it('keeps at most ten distinct commands, newest first', () => {
    let history: string[] = [];
    for (let i = 0; i < 11; i++) history = withCommand(history, `cmd ${i}`);
    expect(history).toHaveLength(10);
    expect(history[0]).toBe('cmd 10');
    expect(history).not.toContain('cmd 0');
    expect(withCommand(history, 'cmd 5').filter((entry) => entry === 'cmd 5')).toEqual(['cmd 5']);
    expect(withCommand(history, 'cmd 5')[0]).toBe('cmd 5');
  });

  it.each([
    ['no key', null, []],
    ['no array', '{"a":1}', []],
    ['no JSON', '[oops', []],
    ['mixed items', '["a", 3, null, "b"]', ['a', 'b']],
    ['too many', JSON.stringify(Array.from({ length: 12 }, (_, i) => `c${i}`)), Array.from({ length: 10 }, (_, i) => `c${i}`)],
  ])('reads a stored history with %s', (_, stored, expected) => {
    const storage = new Map<string, string>();
    if (stored !== null) storage.set(HISTORY_KEY, stored);
    expect(readHistory({ getItem: (key) => storage.get(key) ?? null })).toEqual(expected);
  });

  it('ignores a storage that refuses the write', () => {
    expect(() => writeHistory({ setItem: () => { throw new Error('full'); } }, ['a'])).not.toThrow();
  });

  it('sorts items by the tabs sent, an unknown tab first', () => {
    const sent = ['b', 'a', 'c'];
    expect(inSentOrder([item('c'), item('a'), item('x'), item('b')], sent).map((i) => i.tabId)).toEqual(['x', 'b', 'a', 'c']);
  });

  it('writes a report with a header per item and its non-blank outputs', () => {
    const targets = [{ id: 'a', name: 'web', connected: true }];
    const items = [
      item('a', { stdout: 'up\n', stderr: '  ', durationMs: 12 }),
      item('gone', { ok: false, exitCode: null, error: 'SSH session does not exist', durationMs: 0 }),
      item('a', { stdout: ' ', stderr: '', exitCode: 3, ok: false }),
    ];
    expect(itemOutput(items[0])).toBe('up\n');
    expect(reportText(items, targets)).toBe(
      '### web [OK] exit=0 12ms\nup\n\n\n### gone [FAIL] exit=- 0ms\nSSH session does not exist\n\n### web [FAIL] exit=3 5ms\n',
    );
  });
});
