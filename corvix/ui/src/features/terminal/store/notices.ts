// The notices of the terminal views: one at a time, with a type, a display time
// and optionally a recording's path that the notice's menu acts on.
import { createStore } from 'zustand/vanilla';

export interface Notice {
  id: number;
  type: 'success' | 'error';
  text: string;
  path?: string;
  /** The tab the notice is about; a notice without one shows in every tab. */
  tabId?: string;
}

interface NoticeState {
  notice: Notice | null;
  show(type: Notice['type'], text: string, durationMs?: number, path?: string, tabId?: string): void;
  dismiss(): void;
}

let nextId = 1;
let timer: ReturnType<typeof setTimeout> | null = null;

export const noticeStore = createStore<NoticeState>((set, get) => ({
  notice: null,
  show(type, text, durationMs = 3000, path, tabId) {
    const notice = { id: nextId++, type, text, path, tabId };
    if (timer) clearTimeout(timer);
    timer = setTimeout(() => get().notice?.id === notice.id && set({ notice: null }), durationMs);
    set({ notice });
  },
  dismiss() {
    if (timer) clearTimeout(timer);
    set({ notice: null });
  },
}));

export const showNotice = (type: Notice['type'], text: string, durationMs?: number, path?: string, tabId?: string) =>
  noticeStore.getState().show(type, text, durationMs, path, tabId);
