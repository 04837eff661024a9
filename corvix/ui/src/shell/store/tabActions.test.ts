import { describe, expect, it, vi } from 'vitest';
import { CATALOGUES } from '../../i18n/catalogues';
import { createTranslate } from '../../i18n/translate';
import type { TabConfig, TerminalState } from '../../model/types';
import { workspaceStore } from '../../features/workspace';
import type { ConfirmRequest } from './layoutStore';
import { chipSuccessor, closeActivePane, closeOrDisconnectTab, deleteQuestion, requestExit, runningSessionNames, splitTabPanes } from './tabActions';

const t = createTranslate(CATALOGUES, 'zh-CN') as (key: string, ...args: unknown[]) => string;
const tab = (id: string, members: Partial<TabConfig> = {}): TabConfig => ({ id, name: id, shellType: 'bash', ...members });

describe('workspace chips', () => {
  const live = [tab('a'), tab('b'), tab('c')];
  it.each([
    ['a', 'b'],
    ['b', 'c'],
    ['c', 'b'],
  ])('closing the active chip %s activates %s', (closed, next) => {
    expect(chipSuccessor(live, closed)).toBe(next);
  });
  it('leaves nothing to activate when the last live tab goes', () => {
    expect(chipSuccessor([tab('a')], 'a')).toBeNull();
  });
});

describe('delete confirmation', () => {
  it('asks a connected SSH tab with the remove-connected wording', () => {
    const question = deleteQuestion(tab('prod', { shellType: 'ssh' }), 'connected', t);
    expect(question.title).toBe('移除这条连接');
    expect(question.message).toBe('「prod」还在连接中，移除会断开这个会话。确定继续吗？');
  });
  it('asks an idle tab, and a connected FTP tab, with the plain wording', () => {
    expect(deleteQuestion(tab('x'), 'idle', t).title).toBe('确认永久删除');
    expect(deleteQuestion(tab('f', { shellType: 'ftp' }), 'connected', t).title).toBe('确认永久删除');
  });
});

describe('close flow', () => {
  const deps = (tabs: TabConfig[]) => {
    const asked: ConfirmRequest[] = [];
    return {
      asked,
      persistNow: vi.fn(async () => true),
      tabs: () => tabs,
      confirmClose: vi.fn(async () => null),
      ask: (request: ConfirmRequest) => void asked.push(request),
      t,
    };
  };

  it('saves and closes at once without never-close tabs', async () => {
    const d = deps([tab('a')]);
    await requestExit(d);
    expect(d.persistNow).toHaveBeenCalled();
    expect(d.confirmClose).toHaveBeenCalledTimes(1);
    expect(d.asked).toEqual([]);
  });

  it('names two never-close tabs joined by 、 and keeps running until confirmed', async () => {
    const d = deps([tab('db', { neverClose: true }), tab('x'), tab('web', { neverClose: true })]);
    await requestExit(d);
    expect(d.confirmClose).not.toHaveBeenCalled();
    expect(d.asked[0].message).toBe('以下标签已标记为"永不关闭"：\n\ndb、web\n\n确定要关闭应用吗？');
    d.asked[0].onConfirm();
    expect(d.confirmClose).toHaveBeenCalledTimes(1);
  });

  it("the window's close button asks while sessions run, and closes at once when none does", async () => {
    const tabs = [tab('sh1'), tab('sh2', { splitLayout: { orientation: 'vertical', panes: ['main', 'p2'], activePaneId: 'p2' } }), tab('rdp', { shellType: 'rdp' }), tab('idle')];
    const states = { sh1: 'connected', 'sh2:pane:p2': 'connected', rdp: 'connecting', idle: 'disconnected' };
    expect(runningSessionNames(tabs, states)).toEqual(['sh1', 'sh2', 'rdp']);
    const d = { ...deps(tabs), runningSessions: () => runningSessionNames(tabs, states) };
    await requestExit(d);
    expect(d.confirmClose).not.toHaveBeenCalled();
    expect(d.asked[0].title).toBe('退出 ZembrikShell？');
    expect(d.asked[0].message).toBe('还有 3 个会话正在运行：\n\nsh1、sh2、rdp\n\n退出会结束这些会话。确定要退出吗？');
    d.asked[0].onConfirm();
    expect(d.confirmClose).toHaveBeenCalledTimes(1);

    const quiet = { ...deps(tabs), runningSessions: () => runningSessionNames(tabs, {}) };
    await requestExit(quiet);
    expect(quiet.confirmClose).toHaveBeenCalledTimes(1);
    expect(quiet.asked).toEqual([]);

    const kept = { ...deps([tab('db', { neverClose: true })]), runningSessions: () => ['db'] };
    await requestExit(kept);
    expect(kept.asked[0].message).toContain('永不关闭');
  });
});

describe('closing and splitting from the interface', () => {
  const ws = () => workspaceStore.getState();
  const reset = (tabs: TabConfig[], states: Record<string, TerminalState>) =>
    workspaceStore.setState({ tabs, closedTabs: [], activeTabId: tabs[0]?.id ?? null, terminalStates: states });

  it('disconnects a tab with a live pane and moves a tab without one to Recently Closed', async () => {
    const split = tab('s', { splitLayout: { orientation: 'vertical', panes: ['main', 'p2'], activePaneId: 'p2' } });
    reset([tab('live'), split, tab('idle'), tab('f', { shellType: 'ftp' })], {
      live: 'connected',
      s: 'disconnected',
      's:pane:p2': 'connecting',
      idle: 'idle',
      f: 'connected',
    });
    closeOrDisconnectTab('live');
    closeOrDisconnectTab('s');
    closeOrDisconnectTab('idle');
    closeOrDisconnectTab('f');
    await vi.waitFor(() => expect(ws().closedTabs.map((closed) => closed.id)).toEqual(['f', 'idle']));
    expect(ws().tabs.map((open) => open.id)).toEqual(['live', 's']);
    expect(ws().terminalStates.live).toBe('disconnected');
    expect(ws().terminalStates['s:pane:p2']).toBe('disconnected');
  });

  it('splits only terminal tabs and closes the active pane', () => {
    reset([tab('b'), tab('r', { shellType: 'rdp' })], { b: 'idle', r: 'idle' });
    splitTabPanes('b', 'vertical');
    splitTabPanes('b', 'horizontal');
    splitTabPanes('r', 'vertical');
    const layout = ws().tabs[0].splitLayout!;
    expect(layout.panes).toHaveLength(3);
    expect(layout.orientation).toBe('horizontal');
    expect(ws().tabs[1].splitLayout).toBeUndefined();
    closeActivePane('b');
    expect(ws().tabs[0].splitLayout!.panes).toEqual(layout.panes.slice(0, 2));
    closeActivePane('b');
    expect(ws().tabs[0].splitLayout).toBeUndefined();
    closeActivePane('b');
    expect(ws().tabs[0].splitLayout).toBeUndefined();
  });
});
