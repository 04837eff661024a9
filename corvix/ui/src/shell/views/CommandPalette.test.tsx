import { act } from 'react';
import { beforeEach, describe, expect, it } from 'vitest';
import { workspaceStore } from '../../features/workspace';
import { renderView, typeInto } from '../../testing/render';
import { CommandPalette } from './CommandPalette';
import { layoutStore } from '../store/layoutStore';

let container: HTMLElement;

beforeEach(() => {
  workspaceStore.setState({ tabs: [], activeTabId: null });
  layoutStore.setState({ paletteOpen: true, settingsOpen: false, helpOpen: false, pendingView: null });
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
});
