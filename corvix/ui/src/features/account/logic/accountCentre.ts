/** Scheme and host of the single-sign-on service, as the native build has it. */
export const SSO_ORIGIN = 'https://sso.zembrik.com';

/** The account's security page on the sign-on service. */
export const ACCOUNT_PAGE_URL = `${SSO_ORIGIN}/account/security`;

/** The hand-off address of an auth_sso_web_handoff answer, when it leads to the sign-on service. */
export function handoffUrlOf(answer: unknown): string | null {
  const url = (answer as { handoff_url?: unknown } | null)?.handoff_url;
  return typeof url === 'string' && url.startsWith(`${SSO_ORIGIN}/`) ? url : null;
}

export interface AccountLabelSource {
  display_name: string;
  email: string;
  phone: string;
  user_id: string;
}

/** The name the panel shows for the account. */
export function accountLabel(user: AccountLabelSource | null): string {
  if (!user) return '';
  return user.display_name || user.email || user.phone || user.user_id || '';
}
