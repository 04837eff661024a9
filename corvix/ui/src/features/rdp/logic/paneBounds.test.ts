import { describe, expect, it } from 'vitest';
import { holeBounds, paneBounds } from './paneBounds';

const rect = (left: number, top: number, width: number, height: number) => ({ left, top, width, height });

describe('pane bounds in physical pixels', () => {
  it.each([
    ['ratio 1', rect(10, 20, 300, 200), 1, { x: 10, y: 20, w: 300, h: 200 }],
    ['ratio 1.25, rounded', rect(10, 21, 301, 199), 1.25, { x: 13, y: 26, w: 376, h: 249 }],
    ['ratio 1.5', rect(10, 20, 300, 200), 1.5, { x: 15, y: 30, w: 450, h: 300 }],
    ['ratio 2', rect(0.5, 33.25, 640.25, 480), 2, { x: 1, y: 67, w: 1281, h: 960 }],
    ['no ratio counts as 1', rect(4, 5, 100, 90), undefined, { x: 4, y: 5, w: 100, h: 90 }],
    ['a small pane is sent as at least 64 by 64', rect(0, 0, 8, 30), 1.25, { x: 0, y: 0, w: 64, h: 64 }],
  ])('%s', (_, area, ratio, expected) => {
    expect(paneBounds(area, ratio)).toEqual(expected);
  });

  it.each([
    ['narrower than 8 CSS pixels', rect(0, 0, 7.9, 400)],
    ['lower than 8 CSS pixels', rect(0, 0, 400, 7)],
  ])('has no display area when %s', (_, area) => {
    expect(paneBounds(area, 2)).toBeNull();
  });

  it('adds the web view origin', () => {
    expect(paneBounds(rect(10, 20, 100, 100), 2, { x: 5, y: 7 })).toEqual({ x: 25, y: 47, w: 200, h: 200 });
  });

  it('holes keep at least 1 pixel and skip overlays below 1 CSS pixel', () => {
    expect(holeBounds(rect(3, 4, 1, 1.2), 1.25)).toEqual({ x: 4, y: 5, w: 1, h: 2 });
    expect(holeBounds(rect(3, 4, 0.5, 20), 2)).toBeNull();
  });
});
