import type { DriveInfo } from '../../../api/commandContract';
import type { Translate } from '../../../i18n/translate';

// How a local drive is named and typed in the drive list and menu.

const DRIVE_KINDS: Record<string, [string, string]> = {
  fixed: ['sftp.driveLocal', 'sftp.driveTypeLocal'],
  removable: ['sftp.driveRemovable', 'sftp.driveTypeRemovable'],
  cdrom: ['sftp.driveCd', 'sftp.driveTypeCd'],
  network: ['sftp.driveNetwork', 'sftp.driveTypeNetwork'],
  ramdisk: ['sftp.driveRam', 'sftp.driveTypeRam'],
};
const driveKind = (kind: string) => DRIVE_KINDS[kind] ?? ['sftp.driveUnknown', 'sftp.driveTypeUnknown'];

/** The translation key of the drive's type column. */
export const driveTypeKey = (drive: DriveInfo) => driveKind(drive.kind)[1];

export function driveName(drive: DriveInfo, t: Translate): string {
  const letter = drive.letter || drive.path;
  if (drive.label && drive.label.trim() !== '') return drive.letter ? `${drive.label} (${drive.letter}:)` : `${drive.label} (${drive.path})`;
  return t(driveKind(drive.kind)[0], { letter });
}
