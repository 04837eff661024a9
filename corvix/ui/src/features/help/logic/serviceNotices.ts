// The update bar's choices and the announcement's read mark.

export interface UpdateInfo {
  hasUpdate: boolean;
  localVersion: string;
  latestVersion: string;
  releaseDate: string;
  changelogZh: string;
  changelogEn: string;
  installerUrl: string;
  installerSha256: string;
  downloadUrl: string;
}

export interface Announcement {
  enabled: boolean;
  title: string;
  content: string;
  updatedAt: string;
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

export function readUpdateInfo(value: unknown): UpdateInfo | null {
  if (typeof value !== 'object' || value === null) return null;
  const v = value as Record<string, unknown>;
  return {
    hasUpdate: v.hasUpdate === true,
    localVersion: text(v.localVersion),
    latestVersion: text(v.latestVersion),
    releaseDate: text(v.releaseDate),
    changelogZh: text(v.changelogZh),
    changelogEn: text(v.changelogEn),
    installerUrl: text(v.installerUrl),
    installerSha256: text(v.installerSha256),
    downloadUrl: text(v.downloadUrl),
  };
}

export function readAnnouncement(value: unknown): Announcement | null {
  if (typeof value !== 'object' || value === null) return null;
  const v = value as Record<string, unknown>;
  return { enabled: v.enabled === true, title: text(v.title), content: text(v.content), updatedAt: text(v.updatedAt) };
}

export type UpdateAction = 'install' | 'download' | 'openDownloadPage' | 'dismiss';

/** The bar's buttons and links, in order. */
export function updateActions(info: Pick<UpdateInfo, 'installerUrl' | 'downloadUrl'>): UpdateAction[] {
  const actions: UpdateAction[] = [];
  if (info.installerUrl !== '') actions.push('install');
  else if (info.downloadUrl !== '') actions.push('download');
  if (info.installerUrl !== '' && info.downloadUrl !== '') actions.push('openDownloadPage');
  actions.push('dismiss');
  return actions;
}

export const changelogFor = (info: Pick<UpdateInfo, 'changelogZh' | 'changelogEn'>, locale: string): string =>
  locale === 'zh-CN' ? info.changelogZh : info.changelogEn;

export const INSTALL_DETAIL_LIMIT = 300;

/** The inline status and the log line of a failed install. */
export function installFailure(failText: string, message: string): { status: string; logLine: string } {
  const detail = message.trim();
  return {
    status: detail === '' ? failText : `${failText}（${detail.slice(0, INSTALL_DETAIL_LIMIT)}）`,
    logLine: `[update] 安装失败: ${detail === '' ? '(无详情)' : detail}`,
  };
}

export const READ_SIGNATURE_KEY = 'zembrik-shell.announcement.readSignature';

export const announcementSignature = (a: Pick<Announcement, 'title' | 'content' | 'updatedAt'>): string =>
  `${a.title}\u0000${a.content}\u0000${a.updatedAt}`;

/** An enabled announcement not yet read; an unreadable mark counts as not read. */
export function shouldShowAnnouncement(a: Announcement, storage: Storage | null): boolean {
  if (!a.enabled) return false;
  let read: string | null = null;
  try {
    read = storage?.getItem(READ_SIGNATURE_KEY) ?? null;
  } catch {
    read = null;
  }
  return read !== announcementSignature(a);
}

export function markAnnouncementRead(a: Announcement, storage: Storage | null): void {
  try {
    storage?.setItem(READ_SIGNATURE_KEY, announcementSignature(a));
  } catch {
    // Not stored: the announcement shows again at the next start.
  }
}
