const DEVICE_ID_KEY = 'corvix.syncDeviceId';

function newDeviceId(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return `desktop-${crypto.randomUUID()}`;
  return `desktop-${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
}

/** This machine's id towards the sync service, kept in the page's local storage. */
export function getSyncDeviceId(storage: Storage | null): string {
  try {
    if (!storage) return 'desktop-unknown';
    const saved = storage.getItem(DEVICE_ID_KEY);
    if (saved) return saved;
    const made = newDeviceId();
    storage.setItem(DEVICE_ID_KEY, made);
    return made;
  } catch {
    return 'desktop-unknown';
  }
}
