// Rules of the sign-in dialog that hold no state: identifiers, answers, the QR page.
import type { SsoProfile } from '../../../api/commandContract';

const PHONE = /^1[3-9]\d{9}$/;
const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export type IdentifierKind = 'phone' | 'email' | null;

/** A mainland mobile number, an e-mail address, or neither; the identifier is trimmed first. */
export function identifierKind(identifier: string): IdentifierKind {
  const trimmed = identifier.trim();
  if (PHONE.test(trimmed)) return 'phone';
  if (EMAIL.test(trimmed)) return 'email';
  return null;
}

export type { SsoProfile };

const PROFILE_MEMBERS = ['user_id', 'email', 'phone', 'display_name', 'avatar_url'] as const;

const member = (value: unknown, name: string): unknown =>
  typeof value === 'object' && value !== null ? (value as Record<string, unknown>)[name] : undefined;

const text = (value: unknown): string | null => (typeof value === 'string' ? value : null);

/** A profile of five texts read from an answer's user object, or null when it is no object. */
export function profileOf(user: unknown): SsoProfile | null {
  if (typeof user !== 'object' || user === null || Array.isArray(user)) return null;
  const profile = {} as SsoProfile;
  for (const name of PROFILE_MEMBERS) profile[name] = text(member(user, name)) ?? '';
  return profile;
}

/** The user of an answer {user} when its user_id is not empty. */
export function signedInUser(answer: unknown): SsoProfile | null {
  const user = profileOf(member(answer, 'user'));
  return user && user.user_id !== '' ? user : null;
}

/** The session id of a sign-in answer, when it carries a non-empty one. */
export function sessionIdOf(answer: unknown): string | null {
  const sid = text(member(answer, 'session_id'));
  return sid ? sid : null;
}

export interface QrLogin {
  pageUrl: string;
  state: string;
  content: string | null;
}

/** The QR login an answer of auth_sso_wechat_qr starts, or the message to show when it starts none. */
export function qrLoginOf(answer: unknown): QrLogin | { message: string | null } {
  const pageUrl = text(member(answer, 'qrcode_url'));
  const state = text(member(answer, 'state'));
  if (!pageUrl || !state) return { message: text(member(answer, 'message')) || null };
  return { pageUrl, state, content: text(member(answer, 'qr_content')) || null };
}

/** What one answer of auth_sso_wechat_status means. */
export type QrStatus = { kind: 'signedIn'; sessionId: string } | { kind: 'expired' } | { kind: 'waiting' };

export function qrStatusOf(answer: unknown): QrStatus {
  const status = text(member(answer, 'status'));
  const sessionId = sessionIdOf(answer);
  if (status === 'success' && sessionId) return { kind: 'signedIn', sessionId };
  if (status === 'expired') return { kind: 'expired' };
  return { kind: 'waiting' };
}

/** The QR page's address with self_redirect=true; an address that does not parse stays as it is. */
export function qrFrameUrl(pageUrl: string): string {
  try {
    const url = new URL(pageUrl);
    url.searchParams.set('self_redirect', 'true');
    return url.toString();
  } catch {
    return pageUrl;
  }
}
