import type { CorvixApi } from '../../../api';
import { createStore, useStore } from 'zustand';
import { readAnnouncement, readUpdateInfo, shouldShowAnnouncement, type Announcement, type UpdateInfo } from '../logic/serviceNotices';

export const STARTUP_CHECK_DELAY_MS = 2000;

interface NoticeState {
  update: UpdateInfo | null;
  barShown: boolean;
  installing: boolean;
  announcement: Announcement | null;
  /** The one error line under the update bar. */
  inlineStatus: { message: string; serial: number } | null;
}

export const noticeStore = createStore<NoticeState>(() => ({
  update: null,
  barShown: false,
  installing: false,
  announcement: null,
  inlineStatus: null,
}));

export const useNotices = <T,>(selector: (state: NoticeState) => T): T => useStore(noticeStore, selector);

let serial = 0;

export function showInlineStatus(message: string, durationMs: number): void {
  const mine = ++serial;
  noticeStore.setState({ inlineStatus: { message, serial: mine } });
  setTimeout(() => {
    if (noticeStore.getState().inlineStatus?.serial === mine) noticeStore.setState({ inlineStatus: null });
  }, durationMs);
}

export type NoticeApi = Pick<CorvixApi, 'checkUpdate' | 'getAnnouncement'>;

/** The update check, then the announcement; both fail silently. */
export async function runStartupChecks(api: NoticeApi, storage: Storage | null): Promise<void> {
  try {
    const update = readUpdateInfo(await api.checkUpdate());
    if (update?.hasUpdate) noticeStore.setState({ update, barShown: true });
  } catch (error) {
    console.warn('[update] check failed', error);
  }
  try {
    const announcement = readAnnouncement(await api.getAnnouncement());
    if (announcement && shouldShowAnnouncement(announcement, storage)) noticeStore.setState({ announcement });
  } catch (error) {
    console.warn('[announcement] fetch failed', error);
  }
}

/** Runs the checks once, 2 seconds later; returns the cancel. */
export function scheduleStartupChecks(api: NoticeApi, storage: Storage | null): () => void {
  const timer = setTimeout(() => void runStartupChecks(api, storage), STARTUP_CHECK_DELAY_MS);
  return () => clearTimeout(timer);
}
