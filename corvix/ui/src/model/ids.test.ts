import { afterEach, describe, expect, it, vi } from 'vitest';
import { newPaneId, newTabId } from './ids';

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('ids', () => {
  it('makes tab ids from a random UUID where the page offers one', () => {
    expect(newTabId()).toMatch(/^tab-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/);
  });

  it('makes fallback tab ids and pane ids in one millisecond that all differ', () => {
    vi.stubGlobal('crypto', {});
    vi.useFakeTimers({ now: 1_700_000_000_000 });
    const ids = [newTabId(), newTabId(), newPaneId(), newPaneId()];
    expect(new Set(ids).size).toBe(4);
    for (const id of ids) expect(id).toMatch(/^(tab|pane)-1700000000000-\d+$/);
    // One counter for both kinds: the numbers run on across them.
    const counts = ids.map((id) => Number(id.split('-').at(-1)));
    expect(counts).toEqual([counts[0], counts[0] + 1, counts[0] + 2, counts[0] + 3]);
  });
});
