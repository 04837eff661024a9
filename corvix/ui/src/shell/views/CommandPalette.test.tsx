import { act } from 'react';
import { beforeEach, describe, expect, it } from 'vitest';
import { workspaceStore } from '../../features/workspace';
import { accountStore } from '../../features/account';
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
    ['signed in, the devices entry opens the devices view', true, 'devices', { accountView: null, pendingView: { titleKey: 'commandPalette.devices' } }],
  ] as const)('%s', (_, signedIn, entry, layout) => {
    act(() => accountStore.setState({ isLoggedIn: signedIn, sessionId: signedIn ? 'sid' : null }));
    const ids = [...container.querySelectorAll<HTMLElement>('.palette-entry')].map((item) => item.dataset.entryId);
    expect(ids).toContain(signedIn ? 'sync' : 'login');
    expect(ids).not.toContain(signedIn ? 'login' : 'sync');
    act(() => container.querySelector<HTMLElement>(`.palette-entry[data-entry-id="${entry}"]`)!.click());
    expect(layoutStore.getState()).toMatchObject({ ...layout, paletteOpen: false });
  });
});
