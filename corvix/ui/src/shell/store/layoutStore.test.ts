import { describe, expect, it } from 'vitest';
import { sidebarAroundFullscreen } from './layoutStore';

describe('side bar around a desk tab in fullscreen', () => {
  it.each([
    ['an open side bar collapses and is remembered', true, false, null, { before: false, set: true }],
    ['a collapsed one stays and is remembered', true, true, null, { before: true, set: null }],
    ['a change during fullscreen keeps the first state', true, true, false, { before: false, set: null }],
    ['leaving fullscreen opens the side bar again', false, true, false, { before: null, set: false }],
    ['leaving fullscreen leaves a side bar that was collapsed', false, true, true, { before: null, set: null }],
    ['outside fullscreen nothing happens', false, false, null, { before: null, set: null }],
  ])('%s', (_name, deskFullscreen, collapsed, before, expected) => {
    expect(sidebarAroundFullscreen(deskFullscreen, collapsed, before)).toEqual(expected);
  });
});
