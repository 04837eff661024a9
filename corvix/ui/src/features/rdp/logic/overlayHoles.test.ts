import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Bounds } from './paneBounds';
import { holesSignature, MAX_HOLES, sampleHoles, startOverlayHoleTracker } from './overlayHoles';

// jsdom lays nothing out: an element's rectangle is its data-rect "left,top,width,height"; without one it is not rendered.
const rectOf = (element: Element) => {
  const [left, top, width, height] = (element.getAttribute('data-rect') ?? '0,0,0,0').split(',').map(Number);
  return { left, top, width, height, x: left, y: top, right: left + width, bottom: top + height } as DOMRect;
};

function overlay(className: string, rect: string | null, attribute?: string): HTMLElement {
  const element = document.createElement('div');
  element.className = className;
  if (attribute) element.setAttribute(attribute, '');
  if (rect) element.setAttribute('data-rect', rect);
  document.body.append(element);
  return element;
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
    return rectOf(this);
  });
  vi.spyOn(Element.prototype, 'getClientRects').mockImplementation(function (this: Element) {
    return (this.hasAttribute('data-rect') ? [rectOf(this)] : []) as unknown as DOMRectList;
  });
});
afterEach(() => {
  document.body.replaceChildren();
  vi.useRealTimers();
});

describe('overlay sampling', () => {
  it('takes every kind of overlay in document order, skipping what is not rendered or too small', () => {
    overlay('modal-overlay', '0,0,100,50');
    overlay('plain', '5,5,5,5');
    overlay('context-menu', null);
    overlay('', '10,20,30,40', 'data-shell-overlay');
    overlay('transfer-center', '1,1,0.5,10');
    overlay('config-toast', '7,8,9,10');
    expect(sampleHoles(document, 2)).toEqual([
      { x: 0, y: 0, w: 200, h: 100 },
      { x: 20, y: 40, w: 60, h: 80 },
      { x: 14, y: 16, w: 18, h: 20 },
    ]);
  });

  it(`sends only the first ${MAX_HOLES} of more overlays`, () => {
    for (let i = 0; i < MAX_HOLES + 3; i++) overlay('context-menu', `${i},0,10,10`);
    const holes = sampleHoles(document, 1);
    expect(holes).toHaveLength(MAX_HOLES);
    expect(holes.at(-1)).toEqual({ x: MAX_HOLES - 1, y: 0, w: 10, h: 10 });
  });

  it('the signature ignores the order of the holes', () => {
    const a: Bounds = { x: 1, y: 2, w: 3, h: 4 };
    const b: Bounds = { x: 5, y: 6, w: 7, h: 8 };
    expect(holesSignature([a, b])).toBe(holesSignature([b, a]));
    expect(holesSignature([a, b])).toBe('1,2,3,4;5,6,7,8');
    expect(holesSignature([])).toBe('');
  });
});

describe('overlay hole tracker', () => {
  it('sends a dialog at once, follows it for the burst, sends the empty list when it closes and when stopped', async () => {
    const sent: [string, Bounds[]][] = [];
    const stop = startOverlayHoleTracker('t1', (tabId, holes) => sent.push([tabId, holes]));
    expect(sent).toEqual([['t1', []]]);
    await vi.advanceTimersByTimeAsync(700);

    const dialog = overlay('modal-overlay', '10,10,200,100');
    await vi.advanceTimersByTimeAsync(0);
    expect(sent.at(-1)).toEqual(['t1', [{ x: 10, y: 10, w: 200, h: 100 }]]);

    // The dialog moves without a DOM change: the running burst follows it.
    dialog.dataset.rect = '50,10,200,100';
    await vi.advanceTimersByTimeAsync(100);
    expect(sent.at(-1)).toEqual(['t1', [{ x: 50, y: 10, w: 200, h: 100 }]]);
    const afterMove = sent.length;

    // Nothing changed: no further sends, and no sampling once the burst has ended.
    await vi.advanceTimersByTimeAsync(1000);
    expect(sent).toHaveLength(afterMove);
    const sampling = vi.mocked(Element.prototype.getBoundingClientRect).mock.calls.length;
    await vi.advanceTimersByTimeAsync(1000);
    expect(vi.mocked(Element.prototype.getBoundingClientRect).mock.calls.length).toBe(sampling);

    dialog.remove();
    await vi.advanceTimersByTimeAsync(0);
    expect(sent.at(-1)).toEqual(['t1', []]);

    const count = sent.length;
    stop();
    expect(sent).toHaveLength(count + 1);
    expect(sent.at(-1)).toEqual(['t1', []]);
    overlay('modal-overlay', '1,1,10,10');
    await vi.advanceTimersByTimeAsync(700);
    expect(sent).toHaveLength(count + 1);
  });

  it('a window resize starts a burst', async () => {
    const sent: Bounds[][] = [];
    const stop = startOverlayHoleTracker('t1', (_, holes) => sent.push(holes));
    await vi.advanceTimersByTimeAsync(700);
    const menu = overlay('context-menu', '0,0,10,10');
    await vi.advanceTimersByTimeAsync(700);
    menu.dataset.rect = '0,0,20,20';
    const before = sent.length;
    window.dispatchEvent(new Event('resize'));
    await vi.advanceTimersByTimeAsync(0);
    expect(sent.length).toBe(before + 1);
    expect(sent.at(-1)).toEqual([{ x: 0, y: 0, w: 20, h: 20 }]);
    stop();
  });
});
