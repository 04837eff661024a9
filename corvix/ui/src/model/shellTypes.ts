import type { IconName } from '../components/Icon';
import type { ShellType } from './types';

interface ShellTypeInfo {
  /** Name of a new tab of this kind, the same in every language. */
  displayName: string;
  icon: IconName;
  menuLabelKey: string;
  /** Label in the Tab Settings kind list; desk tabs are never offered there. */
  settingsLabelKey: string | null;
}

export const SHELL_TYPES: Record<ShellType, ShellTypeInfo> = {
  cmd: { displayName: 'CMD', icon: 'windows', menuLabelKey: 'tabBar.shellCmd', settingsLabelKey: 'settings.shellCmd' },
  powershell: {
    displayName: 'PowerShell',
    icon: 'prompt',
    menuLabelKey: 'tabBar.shellPs',
    settingsLabelKey: 'settings.shellPowerShell',
  },
  wsl: { displayName: 'WSL', icon: 'prompt', menuLabelKey: 'tabBar.shellWsl', settingsLabelKey: 'settings.shellWsl' },
  zsh: { displayName: 'zsh', icon: 'prompt', menuLabelKey: 'tabBar.shellZsh', settingsLabelKey: 'settings.shellZsh' },
  bash: { displayName: 'bash', icon: 'prompt', menuLabelKey: 'tabBar.shellBash', settingsLabelKey: 'settings.shellBash' },
  ssh: { displayName: 'SSH', icon: 'link', menuLabelKey: 'tabBar.shellSsh', settingsLabelKey: 'settings.shellSsh' },
  ftp: { displayName: 'FTP', icon: 'transfer', menuLabelKey: 'tabBar.shellFtp', settingsLabelKey: 'settings.shellFtp' },
  ftps: { displayName: 'FTPS', icon: 'transferSecure', menuLabelKey: 'tabBar.shellFtps', settingsLabelKey: 'settings.shellFtps' },
  rdp: { displayName: 'RDP', icon: 'monitor', menuLabelKey: 'tabBar.shellRdp', settingsLabelKey: 'settings.shellRdp' },
  desk: { displayName: 'Zembrik桌面', icon: 'desk', menuLabelKey: 'tabBar.shellDesk', settingsLabelKey: null },
};

export const LOCAL_SHELL_TYPES: readonly ShellType[] = ['cmd', 'powershell', 'wsl', 'zsh', 'bash'];

export type Platform = 'android' | 'macos' | 'linux' | 'windows';

const OFFERED_BY_PLATFORM: Record<Platform, readonly ShellType[]> = {
  android: ['ssh', 'ftp', 'ftps'],
  macos: ['zsh', 'bash', 'ssh', 'ftp', 'ftps', 'rdp'],
  linux: ['bash', 'zsh', 'ssh', 'ftp', 'ftps', 'rdp'],
  windows: ['cmd', 'powershell', 'wsl', 'ssh', 'ftp', 'ftps', 'rdp'],
};

export function platformOf(userAgent: string): Platform {
  const ua = userAgent.toLowerCase();
  if (ua.includes('android')) return 'android';
  if (ua.includes('macintosh')) return 'macos';
  if (ua.includes('linux')) return 'linux';
  return 'windows';
}

/** Kinds offered for new tabs, in menu order. */
export function shellTypesOffered(userAgent: string): readonly ShellType[] {
  return OFFERED_BY_PLATFORM[platformOf(userAgent)];
}

const pageUserAgent = typeof navigator === 'undefined' ? '' : navigator.userAgent;

export const offeredShellTypes: readonly ShellType[] = shellTypesOffered(pageUserAgent);
export const defaultShellType: ShellType = offeredShellTypes[0];

export const shellTypeDisplayName = (type: ShellType): string => SHELL_TYPES[type].displayName;
export const shellTypeIcon = (type: ShellType): IconName => SHELL_TYPES[type].icon;
export const shellTypeLabelKey = (type: ShellType): string => SHELL_TYPES[type].menuLabelKey;
