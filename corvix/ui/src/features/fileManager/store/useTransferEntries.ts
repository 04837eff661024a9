import { useSyncExternalStore } from 'react';
import type { TransferQueue } from '../logic/transferQueue';

/** The queue's entries, re-rendered on every change. */
export const useTransferEntries = (queue: TransferQueue) => useSyncExternalStore(queue.subscribe, queue.snapshot);
