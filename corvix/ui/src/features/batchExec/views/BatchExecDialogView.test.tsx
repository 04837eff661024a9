import { act } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { clickSettled, renderViewSettled } from '../../../testing/render';
import { flush } from '../../../testing/fakeFetch';
import { HISTORY_KEY, type BatchExecResult, type BatchTarget } from '../logic/batchExec';
import { BatchExecDialogView } from './BatchExecDialogView';

const TARGETS: BatchTarget[] = [
  { id: 'a', name: 'alpha', connected: true },
  { id: 'b', name: 'beta', connected: false },
  { id: 'c', name: 'gamma', connected: true },
];

const result = (tabId: string, fields: Partial<BatchExecResult> = {}): BatchExecResult => ({
  tabId, ok: true, stdout: `${tabId} out`, stderr: '', exitCode: 0, error: null, durationMs: 7, ...fields,
});

beforeEach(() => localStorage.clear());

async function render(runBatch: (ids: string[], command: string, limit: number) => Promise<BatchExecResult[]>, targets = TARGETS) {
  const copyText = vi.fn(async () => undefined);
  const onClose = vi.fn();
  const { container } = await renderViewSettled(
    <BatchExecDialogView targets={targets} storage={localStorage} runBatch={runBatch} copyText={copyText} onClose={onClose} />,
  );
  const button = (text: string) => [...container.querySelectorAll('button')].find((b) => b.textContent === text)!;
  const field = container.querySelector<HTMLTextAreaElement>('textarea')!;
  const type = (value: string) =>
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!.call(field, value);
      field.dispatchEvent(new Event('input', { bubbles: true }));
    });
  const rows = () => [...container.querySelectorAll<HTMLButtonElement>('.be-row')];
  const names = () => rows().map((row) => row.querySelector('.be-name')!.textContent);
  return { container, button, field, type, rows, names, copyText, onClose };
}

describe('batch execution dialog', () => {
  it('starts with the online tabs, runs them in selection order and shows results in that order', async () => {
    const runBatch = vi.fn(async (ids: string[]) => [...ids].reverse().map((id) => result(id)));
    const view = await render(runBatch);
    expect(view.container.textContent).toContain('2 selected (2 online)');
    expect(view.container.querySelector('.be-target.offline')!.textContent).toContain('offline');
    expect(view.button('Run').disabled).toBe(true);

    // Unticking and ticking moves alpha behind gamma.
    const boxes = [...view.container.querySelectorAll<HTMLInputElement>('.be-target input')];
    await clickSettled(boxes[0]);
    await clickSettled(boxes[0]);
    view.type('  uptime  ');
    await clickSettled(view.button('Run'));
    expect(runBatch).toHaveBeenCalledWith(['c', 'a'], 'uptime', 8);
    expect(view.names()).toEqual(['gamma', 'alpha']);
    expect(view.container.textContent).toMatch(/2 ok \/ 0 failed, \d+ms total/);
    expect(JSON.parse(localStorage.getItem(HISTORY_KEY)!)).toEqual(['uptime']);
  });

  it('shows an offline tab as a failed row with its error, and peer output only as text', async () => {
    const hostile = '<img src=x onerror="window.hit=1"><b>bold</b>';
    const view = await render(async () => [
      result('b', { ok: false, stdout: '', exitCode: null, error: 'SSH session does not exist', durationMs: 0 }),
      result('a', { stdout: hostile, stderr: '', exitCode: 0 }),
      result('c', { stdout: ' ', stderr: '', exitCode: 1, ok: false }),
    ]);
    await clickSettled(view.button('Select all'));
    expect(view.container.textContent).toContain('3 selected (2 online)');
    view.type('id');
    await clickSettled(view.button('Run'));
    expect(view.names()).toEqual(['alpha', 'beta', 'gamma']);
    for (const row of view.rows()) await clickSettled(row);
    const outputs = [...view.container.querySelectorAll('.be-output')].map((pre) => pre.textContent);
    expect(outputs).toEqual([hostile, 'SSH session does not exist', '(no output)']);
    expect(view.container.querySelector('.be-output img, .be-output b')).toBeNull();
    expect(view.rows()[1].textContent).toContain('exit - · 0ms');
    expect(view.container.textContent).toMatch(/1 ok \/ 2 failed/);

    await clickSettled(view.button('Copy report'));
    expect(view.copyText).toHaveBeenCalledWith(
      `### alpha [OK] exit=0 7ms\n${hostile}\n\n### beta [FAIL] exit=- 0ms\nSSH session does not exist\n\n### gamma [FAIL] exit=1 7ms\n`,
    );
    expect(view.button('Copied')).toBeDefined();
  });

  it('runs with Ctrl+Enter, shows a failed call as one item and keeps the history then', async () => {
    localStorage.setItem(HISTORY_KEY, JSON.stringify(['df -h']));
    const view = await render(async () => {
      throw new Error('bridge gone');
    });
    const entry = view.container.querySelector<HTMLButtonElement>('.be-history-entry')!;
    expect(entry.textContent).toBe('df -h');
    await clickSettled(entry);
    expect(view.field.value).toBe('df -h');
    view.type('uname -a');
    await act(async () => {
      view.field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', ctrlKey: true, bubbles: true }));
      await flush();
    });
    expect(view.names()).toEqual(['__batch__']);
    await clickSettled(view.rows()[0]);
    expect(view.container.querySelector('.be-output')!.textContent).toBe('bridge gone');
    expect(JSON.parse(localStorage.getItem(HISTORY_KEY)!)).toEqual(['df -h']);
  });

  it('disables Run while a run is in progress and with an empty selection', async () => {
    let finish: (items: BatchExecResult[]) => void = () => undefined;
    const view = await render(() => new Promise((resolve) => (finish = resolve)));
    view.type('sleep 1');
    await clickSettled(view.button('Run'));
    expect(view.button('Running…').disabled).toBe(true);
    await act(async () => {
      finish([result('a'), result('c')]);
      await flush();
    });
    expect(view.button('Run').disabled).toBe(false);
    await clickSettled(view.button('Clear'));
    expect(view.button('Run').disabled).toBe(true);
    await clickSettled(view.button('Online only'));
    expect(view.container.textContent).toContain('2 selected (2 online)');
  });

  it('says so when there is no SSH tab', async () => {
    const view = await render(async () => [], []);
    expect(view.container.textContent).toContain('No SSH tab yet — create one first.');
    expect(view.container.textContent).toContain('0 selected (0 online)');
  });
});
