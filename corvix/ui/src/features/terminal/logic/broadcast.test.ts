import { beforeEach, describe, expect, it, vi } from 'vitest';
import { broadcastInOrder, orderedWrites, prunedTargets, readBroadcast, writeBroadcast, writeTargets } from './broadcast';
import { composeLines, newQuickCommand, quickCommandText, readQuickCommands, withHistoryEntry } from './compose';
import { ActivityTracker } from './activity';

beforeEach(() => localStorage.clear());

describe('broadcast', () => {
  it('writes to the terminal, then each distinct non-empty target, only while on', () => {
    expect(writeTargets('a', { enabled: true, targets: ['b', '', 'a', 'c', 'b'] })).toEqual(['a', 'b', 'c']);
    expect(writeTargets('a', { enabled: false, targets: ['b'] })).toEqual(['a']);
  });

  it('sends the compose lines target after target, each in order, going on past a failure', async () => {
    const log: string[] = [];
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const write = async (tab: string, data: string) => {
      log.push(`${tab}:${data}`);
      if (tab === 'b' && data === 'ls\r') throw new Error('gone');
      return null;
    };
    await broadcastInOrder(write, 'a', composeLines('ls\n\n  \npwd\r'), { enabled: true, targets: ['b', 'c'] });
    expect(log).toEqual(['a:ls\r', 'a:pwd\r', 'b:ls\r', 'b:pwd\r', 'c:ls\r', 'c:pwd\r']);
    expect(console.error).toHaveBeenCalledWith('[broadcast] write failed for', 'b', expect.any(Error));
  });

  it('switches off and clears the stored list when the last target tab goes', () => {
    writeBroadcast(localStorage, { enabled: true, targets: ['t1', 't2'] });
    expect(readBroadcast(localStorage)).toEqual({ enabled: true, targets: ['t1', 't2'] });
    const left = prunedTargets(['t1', 't2'], [{ id: 't3', shellType: 'bash' }, { id: 't1', shellType: 'rdp' }]);
    expect(writeBroadcast(localStorage, { enabled: true, targets: left })).toEqual({ enabled: false, targets: [] });
    expect([localStorage.getItem('zembrik.terminal.broadcastEnabled'), localStorage.getItem('zembrik.terminal.broadcastTargets')]).toEqual([null, null]);
  });

  it('keeps the writes to one terminal in order when answers come back out of order', async () => {
    const arrived: string[] = [];
    const slow = (tab: string, data: string) =>
      new Promise<null>((resolve) => setTimeout(() => { arrived.push(`${tab}${data}`); resolve(null); }, data === '1' ? 20 : 0));
    const write = orderedWrites(slow);
    await Promise.all([write('a', '1'), write('a', '2'), write('b', '3')]);
    expect(arrived.indexOf('a1')).toBeLessThan(arrived.indexOf('a2'));
    expect(arrived[0]).toBe('b3');
  });
});

describe('compose and quick commands', () => {
  it('moves a repeated text to the front and keeps 20', () => {
    expect(withHistoryEntry(['b', 'a'], 'a')).toEqual(['a', 'b']);
    const full = Array.from({ length: 20 }, (_, i) => `c${i}`);
    expect(withHistoryEntry(full, 'new')).toEqual(['new', ...full.slice(0, 19)]);
  });

  it('labels a long command by its first 14 characters, and leaves a non-executing one on the prompt', () => {
    const long = newQuickCommand('  docker compose up -d  ', '', false, 5)!;
    expect(long).toMatchObject({ label: 'docker compose…', command: 'docker compose up -d', execute: false });
    expect(long.id).toMatch(/^qc-5-[0-9a-z]{6}$/);
    expect(quickCommandText(long)).toBe('docker compose up -d');
    expect(quickCommandText({ ...long, execute: true })).toBe('docker compose up -d\r');
    expect(newQuickCommand('  ', 'x', true)).toBeNull();
    localStorage.setItem('zembrik.terminal.quickCommands', JSON.stringify([{ id: 'q', label: 'l', command: 'c' }, { id: 1 }]));
    expect(readQuickCommands(localStorage)).toEqual([{ id: 'q', label: 'l', command: 'c', execute: true }]);
  });
});

describe('session activity', () => {
  it('is active after output, idle after 1.5 s at the next check, unknown without output; panes count for their tab', () => {
    let now = 0;
    let tick: (() => void) | null = null;
    const tracker = new ActivityTracker({ now: () => now, every: (run) => ((tick = run), () => (tick = null)) });
    const seen = vi.fn();
    tracker.subscribe(seen);
    tracker.noteTerminalOutput('t1:pane:p2');
    expect(tracker.activityOf('t1')).toBe('active');
    expect(tracker.activityOf('t2')).toBe('unknown');
    now = 1400;
    tick!();
    expect(tracker.activityOf('t1')).toBe('active');
    now = 2000;
    tick!();
    expect(tracker.activityOf('t1')).toBe('idle');
    expect(tick).toBeNull();
    expect(seen).toHaveBeenCalledTimes(2);
    tracker.forgetTab('t1');
    expect(tracker.activityOf('t1')).toBe('unknown');
  });
});
