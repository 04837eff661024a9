// The sign-in questions of an SSH connect ("ssh:auth-prompt") as the prompt
// dialog shows them, and its keys.

export interface AuthPromptField {
  prompt: string;
  echo: boolean;
}

export interface AuthPromptRequest {
  tabId: string;
  label: string;
  name: string;
  instructions: string;
  prompts: AuthPromptField[];
}

/** More questions than a dialog can sensibly show are not taken. */
export const MAX_AUTH_PROMPTS = 32;

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

/** The event's payload as a request; null when it names no tab or its prompts are not a list. */
export function readAuthPrompt(payload: unknown): AuthPromptRequest | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const record = payload as Record<string, unknown>;
  const tabId = text(record.tabId);
  if (!tabId || !Array.isArray(record.prompts) || record.prompts.length > MAX_AUTH_PROMPTS) return null;
  const prompts = record.prompts.map((entry: unknown) => {
    const field = (typeof entry === 'object' && entry !== null ? entry : {}) as Record<string, unknown>;
    return { prompt: text(field.prompt), echo: field.echo === true };
  });
  return { tabId, label: text(record.label), name: text(record.name), instructions: text(record.instructions), prompts };
}

/** Enter without Shift answers, Escape cancels; other keys do nothing. */
export function promptKeyAction(key: string, shiftKey: boolean): 'submit' | 'cancel' | null {
  if (key === 'Enter' && !shiftKey) return 'submit';
  if (key === 'Escape') return 'cancel';
  return null;
}
