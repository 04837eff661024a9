import { act } from 'react';
import { beforeEach, describe, expect, it } from 'vitest';
import { OVERLAY_HOLE_ATTRIBUTE } from '../../components/overlayHole';
import { workspaceStore } from '../../features/workspace';
import { layoutStore } from '../store/layoutStore';
import { renderView } from '../../testing/render';
import { PersistWarning } from './PersistWarning';

const bar = (container: HTMLElement) => container.querySelector<HTMLElement>('[data-testid="persist-warning"]');
const fail = (error: string | null) => act(() => workspaceStore.setState({ lastPersistError: error }));

beforeEach(() => layoutStore.setState({ closedPersistWarning: null }));

describe('the save warning', () => {
  it.each([
    ['no failed save', null, null],
    ['no credential store', 'credential store unavailable', 'No credential store answers: saved passwords are kept only until ZembrikShell quits.'],
    ['another failure', 'disk full', 'The workspace could not be saved: disk full'],
  ])('with %s shows %s', (_, error, text) => {
    fail(error);
    const { container } = renderView(<PersistWarning inHeader />);
    expect(bar(container)?.textContent ?? null).toBe(text);
    if (text !== null) expect([bar(container)!.title, bar(container)!.querySelector('svg')?.dataset.icon]).toEqual([text, 'warning']);
  });

  it('stays one strip while saves keep failing, and goes when a save succeeds', () => {
    fail('credential store unavailable');
    const { container } = renderView(<PersistWarning inHeader />);
    const shown = bar(container);
    fail('disk full');
    expect(bar(container)).toBe(shown);
    fail(null);
    expect(bar(container)).toBeNull();
  });

  it('floats over the home view only, marked for a hole in embedded viewers', () => {
    fail('disk full');
    const header = renderView(<PersistWarning inHeader />).container;
    expect(bar(header)?.hasAttribute(OVERLAY_HOLE_ATTRIBUTE)).toBe(false);
    const home = renderView(<PersistWarning inHeader={false} />).container;
    expect(bar(home)?.className).toBe('persist-warning floating');
    expect(bar(home)?.hasAttribute(OVERLAY_HOLE_ATTRIBUTE)).toBe(true);
  });

  it('closes: the same failure stays hidden through later saves, a different one shows', () => {
    fail('credential store unavailable');
    const { container } = renderView(<PersistWarning inHeader />);
    act(() => container.querySelector<HTMLButtonElement>('.persist-warning-close')!.click());
    expect(bar(container)).toBeNull();
    fail(null);
    fail('credential store unavailable');
    expect(bar(container)).toBeNull();
    fail('disk full');
    expect(bar(container)?.textContent).toBe('The workspace could not be saved: disk full');
  });
});
