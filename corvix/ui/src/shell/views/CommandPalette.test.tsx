import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { LanguageProvider } from '../../i18n/LanguageProvider';
import { workspaceStore } from '../../features/terminal';
import { CommandPalette } from './CommandPalette';
import { layoutStore } from '../store/layoutStore';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let container: HTMLElement;

beforeEach(() => {
  workspaceStore.setState({ tabs: [], activeTabId: null });
  layoutStore.setState({ paletteOpen: true, settingsOpen: false, helpOpen: false, pendingView: null });
  container = document.createElement('div');
  document.body.append(container);
  root = createRoot(container);
  act(() =>
    root.render(
      <LanguageProvider language="en-US">
        <CommandPalette />
      </LanguageProvider>,
    ),
  );
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

const input = () => container.querySelector<HTMLInputElement>('.palette-input')!;
const selectedId = () => container.querySelector<HTMLElement>('.palette-entry.selected')?.dataset.entryId;
const key = (k: string) => act(() => void input().dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true })));
function type(text: string) {
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  act(() => {
    setValue.call(input(), text);
    input().dispatchEvent(new Event('input', { bubbles: true }));
  });
}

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
