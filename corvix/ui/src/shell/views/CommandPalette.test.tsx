import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { corvix } from '../../api';
import { pageStorage, workspaceStore } from '../../features/workspace';
import { accountStore } from '../../features/account';
import { devicesStore, deviceViewStore } from '../../features/devices';
import { recordingStore } from '../../features/terminal';
import { flush } from '../../testing/fakeFetch';
import { renderView, typeInto } from '../../testing/render';
import { CommandPalette } from './CommandPalette';
import { layoutStore } from '../store/layoutStore';

let container: HTMLElement;

beforeEach(() => {
  workspaceStore.setState({ tabs: [], activeTabId: null });
  accountStore.setState({ isLoggedIn: false, sessionId: null });
  layoutStore.setState({ paletteOpen: true, settingsOpen: false, helpOpen: false, pendingView: null, accountView: null });
  container = renderView(<CommandPalette />).container;
});

const input = () => container.querySelector<HTMLInputElement>('.palette-input')!;
const selectedId = () => container.querySelector<HTMLElement>('.palette-entry.selected')?.dataset.entryId;
const key = (k: string) => act(() => void input().dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true })));
const type = (text: string) => typeInto(input(), text);

describe('CommandPalette', () => {
  it('opens focused, moves the selection and brings it back to the first entry on a new query', () => {
    expect(document.activeElement).toBe(input());
    key('ArrowDown');
    key('ArrowDown');
    expect(selectedId()).not.toBe(container.querySelector<HTMLElement>('.palette-entry')?.dataset.entryId);
    type('e');
    expect(selectedId()).toBe(container.querySelector<HTMLElement>('.palette-entry')?.dataset.entryId);
  });

  it('runs the selected entry with Enter and closes', () => {
    type('help');
    key('Enter');
    expect(layoutStore.getState()).toMatchObject({ helpOpen: true, paletteOpen: false });
  });

  it('does not run a disabled entry and stays open', () => {
    type('batch-exec');
    expect(container.querySelector('.palette-entry.disabled')).not.toBeNull();
    key('Enter');
    expect(layoutStore.getState()).toMatchObject({ paletteOpen: true, pendingView: null });
  });

  it('shows the empty text without a match and closes on Escape', () => {
    type('no such command at all');
    expect(container.querySelector('.palette-empty')?.textContent).toBe('No matching command');
    key('Escape');
    expect(layoutStore.getState().paletteOpen).toBe(false);
  });

  it.each([
    ['signed out, the login entry opens the sign-in dialog', false, 'login', { accountView: 'login', pendingView: null }],
    ['signed out, the devices entry opens the sign-in dialog', false, 'devices', { accountView: 'login', pendingView: null }],
    ['signed in, the sync entry opens the account panel', true, 'sync', { accountView: 'sync' }],
  ] as const)('%s', (_, signedIn, entry, layout) => {
    act(() => accountStore.setState({ isLoggedIn: signedIn, sessionId: signedIn ? 'sid' : null }));
    const ids = [...container.querySelectorAll<HTMLElement>('.palette-entry')].map((item) => item.dataset.entryId);
    expect(ids).toContain(signedIn ? 'sync' : 'login');
    expect(ids).not.toContain(signedIn ? 'login' : 'sync');
    act(() => container.querySelector<HTMLElement>(`.palette-entry[data-entry-id="${entry}"]`)!.click());
    expect(layoutStore.getState()).toMatchObject({ ...layout, paletteOpen: false });
  });
});

const VISIBLE_KEY = 'zembrik.terminal.composeBarVisible';

describe('CommandPalette, signed in and recording', () => {
  const bash = { id: 'tab-1', name: 'bash', shellType: 'bash', cwd: '', neverClose: false } as const;
  const entry = (id: string) => container.querySelector<HTMLElement>(`.palette-entry[data-entry-id="${id}"]`);
  const title = (id: string) => entry(id)?.querySelector('.palette-title')?.textContent;
  const reopen = async () => {
    act(() => layoutStore.setState({ paletteOpen: true }));
    container = renderView(<CommandPalette />).container;
    await act(flush);
  };

  beforeEach(() => {
    act(() => workspaceStore.setState({ tabs: [bash], activeTabId: bash.id }));
    recordingStore.setState({ status: 'off', lastPath: '' });
  });
  afterEach(() => {
    vi.restoreAllMocks();
    pageStorage?.removeItem(VISIBLE_KEY);
  });

  it.each([
    ['recording', 'Stop recording and save', 'Pause recording'],
    ['paused', 'Stop recording and save', 'Resume recording'],
    ['off', 'Start recording this session', undefined],
  ])('reads the status answer %j: the toggle says %j, the pause entry %j', async (answer, toggle, pause) => {
    vi.spyOn(corvix, 'sessionRecStatus').mockResolvedValue(answer);
    vi.spyOn(corvix, 'sessionRecPath').mockResolvedValue('/rec/a.cast');
    vi.spyOn(corvix, 'sessionRecElapsed').mockResolvedValue(3);
    await reopen();
    expect(title('rec-toggle')).toBe(toggle);
    expect(title('rec-pause')).toBe(pause);
  });

  it('offers the last recording for replay only when there is one', async () => {
    await reopen();
    expect(entry('rec-open-last')).toBeNull();
    act(() => recordingStore.setState({ lastPath: '/rec/2026/last.cast' }));
    await reopen();
    expect(title('rec-open-last')).toBe('Replay last recording');
    expect(entry('rec-open-last')?.querySelector('.palette-subtitle')?.textContent).toBe('/rec/2026/last.cast');
    act(() => entry('rec-open-last')!.click());
    expect(recordingStore.getState().replayPath).toBe('/rec/2026/last.cast');
  });

  it('hides a shown compose bar and shows a hidden one', async () => {
    await reopen();
    expect(title('compose-toggle')).toBe('Hide compose bar');
    act(() => entry('compose-toggle')!.click());
    expect(pageStorage?.getItem(VISIBLE_KEY)).toBe('0');
    await reopen();
    expect(title('compose-toggle')).toBe('Show compose bar');
    act(() => entry('compose-toggle')!.click());
    expect(pageStorage?.getItem(VISIBLE_KEY)).toBe('1');
  });

  it('signed in: the sync entry has the sync title, the devices entry expands the sidebar and opens this machine', async () => {
    act(() => accountStore.setState({ isLoggedIn: true, sessionId: 'sid' }));
    act(() => layoutStore.setState({ sidebarCollapsed: true }));
    devicesStore.setState({ status: { device_id: 'dev-own' } as never });
    await reopen();
    expect(title('sync')).toBe('Sync & Account');
    act(() => entry('devices')!.click());
    await act(flush);
    expect(layoutStore.getState()).toMatchObject({ sidebarCollapsed: false, paletteOpen: false, pendingView: null });
    expect(deviceViewStore.getState().openId).toBe('dev-own');
    deviceViewStore.setState({ openId: null });
  });
});
