// Identifiers of transfers and of the pane's own operations.

const randomPart = (random: () => number) => random().toString(36).split('.')[1]?.slice(0, 6) ?? '';

export const newTransferId = (now = Date.now(), random = Math.random) => `transfer-${now}-${randomPart(random)}`;
export const newOpId = (now = Date.now(), random = Math.random) => `op-${now.toString(36)}-${randomPart(random)}`;
