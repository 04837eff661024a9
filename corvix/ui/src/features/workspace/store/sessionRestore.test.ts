import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { tab } from '../../../testing/fakeWorkspace';
import type { TabConfig } from '../../../model/types';
import {
  qualifiesForRestore,
  readRestoreMode,
  RESTORE_MODE_KEY,
  restoreCandidates,
  restoreSessions,
  restoringTerminals,
  type RestorableWorkspace,
} from './sessionRestore';

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  localStorage.clear();
});

describe('restore mode', () => {
  it.each([
    [null, 'local'],
    ['off', 'off'],
    ['all', 'all'],
    ['local', 'local'],
    ['ALL', 'local'],
  ])('stored %j reads as %s', (stored, mode) => {
    if (stored !== null) localStorage.setItem(RESTORE_MODE_KEY, stored);
    expect(readRestoreMode(localStorage)).toBe(mode);
  });
});

describe('which tabs qualify', () => {
  const CASES: [string, Partial<TabConfig>, boolean, boolean][] = [
    // members, qualifies in "local", qualifies in "all"
    ['a bash tab', { shellType: 'bash' }, true, true],
    ['a cmd tab from a stored workspace', { shellType: 'cmd' }, true, true],
    ['an SSH tab with a saved password', { shellType: 'ssh', sshPassword: 'pw' }, false, true],
    ['an SSH tab with key authentication and a key path', { shellType: 'ssh', sshAuthMethod: 'key', sshPrivateKeyPath: '~/.ssh/id' }, false, true],
    ['an SSH tab with key authentication and an empty key path', { shellType: 'ssh', sshAuthMethod: 'key', sshPrivateKeyPath: '', sshPassword: 'pw' }, false, false],
    ['an SSH tab without a credential', { shellType: 'ssh', sshPassword: '' }, false, false],
    ['an FTP tab', { shellType: 'ftp' }, false, false],
    ['an RDP tab', { shellType: 'rdp' }, false, false],
    ['a desk tab', { shellType: 'desk' }, false, false],
  ];
  it.each(CASES)('%s', (_, members, inLocal, inAll) => {
    const candidate = tab('t', members);
    expect([qualifiesForRestore(candidate, 'local'), qualifiesForRestore(candidate, 'all'), qualifiesForRestore(candidate, 'off')]).toEqual([
      inLocal,
      inAll,
      false,
    ]);
  });
});

describe('restore candidates', () => {
  it('takes the active tab first, then the sidebar order, at most 20', () => {
    const tabs = Array.from({ length: 30 }, (_, n) => tab(`t${n}`));
    const candidates = restoreCandidates(
      { tabs, activeTabId: 't25', connectedSessions: tabs.map((t) => t.id) },
      'local',
    );
    expect(candidates).toHaveLength(20);
    expect(candidates.slice(0, 3)).toEqual(['t25', 't0', 't1']);
  });

  it('takes only terminal ids that were connected', () => {
    const split = tab('s', { splitLayout: { orientation: 'vertical', panes: ['main', 'p'], activePaneId: 'p' } });
    expect(restoreCandidates({ tabs: [split, tab('x')], activeTabId: null, connectedSessions: ['s:pane:p'] }, 'local')).toEqual([
      's:pane:p',
    ]);
  });
});

function restorable(tabs: TabConfig[], connectedSessions: string[], activeTabId: string | null = null) {
  const workspace: RestorableWorkspace = {
    tabs,
    activeTabId,
    connectedSessions,
    triggerStart: vi.fn(),
    keepAwaitingRestore: vi.fn(),
  };
  return workspace;
}

describe('restoring at start', () => {
  it('starts the candidates 500 ms later, 180 ms apart, each marked for a second', async () => {
    const workspace = restorable([tab('a'), tab('b'), tab('c')], ['a', 'b', 'c'], 'b');
    restoreSessions(() => workspace, localStorage);
    expect(workspace.keepAwaitingRestore).toHaveBeenCalledWith(['b', 'a', 'c']);

    await vi.advanceTimersByTimeAsync(499);
    expect(workspace.triggerStart).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(workspace.triggerStart).toHaveBeenLastCalledWith('b');
    expect(restoringTerminals.getState().ids).toEqual({ b: true });
    await vi.advanceTimersByTimeAsync(179);
    expect(workspace.triggerStart).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(workspace.triggerStart).toHaveBeenLastCalledWith('a');
    await vi.advanceTimersByTimeAsync(180);
    expect(workspace.triggerStart).toHaveBeenLastCalledWith('c');
    expect(restoringTerminals.getState().ids).toEqual({ b: true, a: true, c: true });
    await vi.advanceTimersByTimeAsync(1000 - 360);
    expect(restoringTerminals.getState().ids).toEqual({ a: true, c: true });
    await vi.advanceTimersByTimeAsync(360);
    expect(restoringTerminals.getState().ids).toEqual({});
  });

  it('starts nothing more once cancelled, and clears the marks', async () => {
    const workspace = restorable([tab('a'), tab('b')], ['a', 'b']);
    const cancel = restoreSessions(() => workspace, localStorage);
    await vi.advanceTimersByTimeAsync(500);
    cancel();
    await vi.advanceTimersByTimeAsync(5000);
    expect(workspace.triggerStart).toHaveBeenCalledExactlyOnceWith('a');
    expect(restoringTerminals.getState().ids).toEqual({});
  });

  it('restores nothing in mode "off" and lets the remembered sessions go', async () => {
    localStorage.setItem(RESTORE_MODE_KEY, 'off');
    const workspace = restorable([tab('a')], ['a']);
    restoreSessions(() => workspace, localStorage);
    await vi.advanceTimersByTimeAsync(5000);
    expect(workspace.triggerStart).not.toHaveBeenCalled();
    expect(workspace.keepAwaitingRestore).toHaveBeenCalledWith([]);
  });

  it('in mode "local" restores no SSH tab', async () => {
    const workspace = restorable([tab('s', { shellType: 'ssh', sshPassword: 'pw' }), tab('l')], ['s', 'l']);
    restoreSessions(() => workspace, localStorage);
    await vi.advanceTimersByTimeAsync(5000);
    expect(workspace.triggerStart).toHaveBeenCalledExactlyOnceWith('l');
  });
});
