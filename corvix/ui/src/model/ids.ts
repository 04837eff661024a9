// One counter per page load, shared by the fallback tab ids and the pane ids, so
// that two ids made in the same millisecond still differ.
let counter = 0;

function nextCount(): number {
  counter += 1;
  return counter;
}

export function newTabId(): string {
  if (typeof globalThis.crypto?.randomUUID === 'function') {
    return `tab-${globalThis.crypto.randomUUID()}`;
  }
  return `tab-${Date.now()}-${nextCount()}`;
}

export function newPaneId(): string {
  return `pane-${Date.now()}-${nextCount()}`;
}

export function newGroupId(): string {
  return `group-${Date.now()}`;
}
