import { act } from 'react';
import { beforeEach, describe, expect, it } from 'vitest';
import { accountStore } from '../../features/account';
import { renderView } from '../../testing/render';
import { layoutStore } from '../store/layoutStore';
import { TitleBar } from './TitleBar';

beforeEach(() => layoutStore.setState({ accountView: null }));

describe('title bar account button', () => {
  it.each([
    ['signed out: sign in or register', false, 'dock-button language-toggle-btn', 'Login / Register', 'login'],
    ['signed in: the account and sync panel', true, 'dock-button language-toggle-btn sync-entry-btn', 'Sync & account', 'sync'],
  ] as const)('%s', (_, signedIn, className, label, view) => {
    act(() => accountStore.setState({ isLoggedIn: signedIn }));
    const { container } = renderView(<TitleBar version="1.0.415" />);
    const button = container.querySelector<HTMLButtonElement>('button[data-action="account"]')!;
    expect([button.className, button.title, button.getAttribute('aria-label')]).toEqual([className, label, label]);
    expect(button.querySelector('svg[data-icon="user"]')).not.toBeNull();
    act(() => button.click());
    expect(layoutStore.getState().accountView).toBe(view);
  });
});
