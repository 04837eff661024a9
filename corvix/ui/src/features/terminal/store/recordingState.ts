// Recording controls of the active tab: status, running time, the last
// recording and the replay dialog's path, shared by the header, the keys and
// the command palette.
import { createStore } from 'zustand/vanilla';
import { corvix, errorText } from '../../../api';
import type { Translate } from '../../../i18n/translate';
import type { TabConfig } from '../../../model/types';
import { formatRecDuration, recordReasonKey } from '../logic/cast';
import { showNotice } from './notices';

export type RecStatus = 'off' | 'recording' | 'paused';

export interface RecordingState {
  status: RecStatus;
  currentPath: string;
  elapsed: number;
  lastPath: string;
  /** The tab whose recording `lastPath` is. */
  lastTabId: string;
  lastDuration: string;
  lastHintDismissed: boolean;
  replayPath: string;
}

export const recordingStore = createStore<RecordingState>(() => ({
  status: 'off',
  currentPath: '',
  elapsed: 0,
  lastPath: '',
  lastTabId: '',
  lastDuration: '',
  lastHintDismissed: false,
  replayPath: '',
}));

const set = recordingStore.setState;
const get = recordingStore.getState;
export const recordable = (tab: TabConfig | null | undefined): tab is TabConfig =>
  !!tab && tab.shellType !== 'rdp' && tab.shellType !== 'desk';

const textAnswer = (value: unknown) => (typeof value === 'string' ? value : '');

let refreshToken = 0;
let elapsedTimer: ReturnType<typeof setInterval> | null = null;
let elapsedTab = '';

function followElapsed(tabId: string | null): void {
  if (elapsedTimer) clearInterval(elapsedTimer);
  elapsedTimer = null;
  if (!tabId || get().status === 'off') {
    set({ elapsed: 0 });
    return;
  }
  elapsedTab = tabId;
  const poll = () =>
    corvix.sessionRecElapsed(tabId).then(
      (value) => elapsedTab === tabId && get().status !== 'off' && set({ elapsed: typeof value === 'number' ? value : 0 }),
      () => undefined,
    );
  void poll();
  elapsedTimer = setInterval(poll, 1000);
}

/** Reads the status of the active tab; answers for an earlier tab are dropped. */
export async function refreshRecording(tab: TabConfig | null): Promise<void> {
  const token = ++refreshToken;
  if (!recordable(tab)) {
    set({ status: 'off', currentPath: '' });
    followElapsed(null);
    return;
  }
  let status: RecStatus = 'off';
  try {
    const answer = await corvix.sessionRecStatus(tab.id);
    status = answer === 'recording' || answer === 'paused' ? answer : 'off';
  } catch {
    status = 'off';
  }
  let currentPath = '';
  if (status !== 'off') currentPath = await corvix.sessionRecPath(tab.id).then(textAnswer, () => '');
  if (token !== refreshToken) return;
  set({ status, currentPath });
  followElapsed(tab.id);
}

export async function startRecording(tab: TabConfig, t: Translate): Promise<void> {
  try {
    const answer = (await corvix.sessionRecStart(tab.id)) as { started?: boolean; reason?: string } | null;
    if (answer?.started) {
      const path = await corvix.sessionRecPath(tab.id).then(textAnswer, () => '');
      set({ status: 'recording', currentPath: path });
      followElapsed(tab.id);
      showNotice('success', path ? t('terminal.recordSavingTo', { path }) : t('terminal.recordStarted'), undefined, undefined, tab.id);
    } else {
      showNotice('error', t('terminal.recordFailed', { reason: t(recordReasonKey(answer?.reason)) }));
    }
  } catch (error) {
    showNotice('error', t('terminal.recordFailed', { reason: errorText(error, String(error)) }));
  }
}

export async function stopRecording(tab: TabConfig, t: Translate): Promise<void> {
  const duration = formatRecDuration(get().elapsed);
  try {
    const path = textAnswer(await corvix.sessionRecStop(tab.id));
    set({ status: 'off', currentPath: '', elapsed: 0 });
    followElapsed(null);
    if (path) {
      set({ lastPath: path, lastTabId: tab.id, lastDuration: duration, lastHintDismissed: false });
      showNotice('success', t('terminal.recordSaved', { path, duration }), 20000, path, tab.id);
    } else showNotice('success', t('terminal.recordStopped'), 4200, undefined, tab.id);
  } catch (error) {
    showNotice('error', t('terminal.recordFailed', { reason: errorText(error, String(error)) }));
  }
}

/** The record button, the recordToggle key and the palette's rec-toggle. */
export function toggleRecording(tab: TabConfig | null, t: Translate): Promise<void> {
  if (!recordable(tab)) return Promise.resolve();
  return get().status === 'off' ? startRecording(tab, t) : stopRecording(tab, t);
}

/** The pause button, the recordPauseToggle key and the palette's rec-pause. */
export async function togglePause(tab: TabConfig | null, t: Translate): Promise<void> {
  const status = get().status;
  if (!recordable(tab) || status === 'off') return;
  const pausing = status === 'recording';
  try {
    await corvix.sessionRecSetPaused(tab.id, pausing);
    set({ status: pausing ? 'paused' : 'recording' });
    showNotice('success', t(pausing ? 'terminal.recordPausedToast' : 'terminal.recordResumed'));
  } catch (error) {
    showNotice('error', t('terminal.recordFailed', { reason: errorText(error, String(error)) }));
  }
}

export const openReplay = (path: string) => set({ replayPath: path });
export const closeReplay = () => set({ replayPath: '' });
export const dismissReplayHint = () => set({ lastHintDismissed: true });
