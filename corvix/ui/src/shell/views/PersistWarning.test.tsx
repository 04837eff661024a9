import { act } from 'react';
import { describe, expect, it } from 'vitest';
import { OVERLAY_HOLE_ATTRIBUTE } from '../../components/overlayHole';
import { workspaceStore } from '../../features/workspace';
import { renderView } from '../../testing/render';
import { PersistWarning } from './PersistWarning';

const bar = (container: HTMLElement) => container.querySelector<HTMLElement>('[data-testid="persist-warning"]');

describe('the save warning', () => {
  it.each([
    ['no failed save', null, null],
    ['no credential store', 'credential store unavailable', '⚠ No credential store answers: saved passwords are kept only until ZembrikShell quits.'],
    ['another failure', 'disk full', '⚠ The workspace could not be saved: disk full'],
  ])('with %s shows %s', (_, error, text) => {
    act(() => workspaceStore.setState({ lastPersistError: error }));
    const { container } = renderView(<PersistWarning />);
    expect(bar(container)?.textContent ?? null).toBe(text);
  });

  it('stays one overlay, marked for a hole in embedded viewers, while saves keep failing', () => {
    act(() => workspaceStore.setState({ lastPersistError: 'credential store unavailable' }));
    const { container } = renderView(<PersistWarning />);
    const shown = bar(container);
    expect(shown?.hasAttribute(OVERLAY_HOLE_ATTRIBUTE)).toBe(true);
    act(() => workspaceStore.setState({ lastPersistError: 'credential store unavailable' }));
    act(() => workspaceStore.setState({ lastPersistError: 'disk full' }));
    expect(bar(container)).toBe(shown);
    act(() => workspaceStore.setState({ lastPersistError: null }));
    expect(bar(container)).toBeNull();
  });
});
