import { act } from 'react';
import { describe, expect, it } from 'vitest';
import { workspaceStore } from '../../features/workspace';
import type { TabConfig } from '../../model/types';
import { renderView } from '../../testing/render';
import { layoutStore } from '../store/layoutStore';
import { WorkspaceChips } from './WorkspaceChips';

describe('workspace chips', () => {
  it.each([
    ['a connected RDP tab', 'rdp', 'connected', true, 't1'],
    ['a connecting desk tab', 'desk', 'connecting', true, 't1'],
    ['a connected terminal', 'bash', 'connected', false, 't1'],
    ['an RDP tab that is not active', 'rdp', 'connected', false, 'other'],
  ] as const)('the fullscreen button for %s: %s', (_, shellType, state, shown, active) => {
    const tabs = [
      { id: 't1', name: 'one', shellType },
      { id: 'other', name: 'two', shellType: 'bash' },
    ] as TabConfig[];
    act(() => {
      layoutStore.setState({ home: false });
      workspaceStore.setState({ tabs, activeTabId: active, terminalStates: { t1: state, other: 'connected' } });
    });
    const { container } = renderView(<WorkspaceChips />);
    const button = container.querySelector<HTMLButtonElement>('.chips-fullscreen');
    expect(button !== null).toBe(shown);
    // Drawn, not a character of some font; the chips' kind icons likewise.
    if (button) expect([button.title, button.textContent, button.querySelector('svg')?.dataset.icon]).toEqual(['Enter fullscreen', '', 'fullscreen']);
    expect(container.querySelector('.chip[data-tab-id="t1"] .chip-icon svg')).not.toBeNull();
  });
});
