// Commands travel as POST /__ipc/<command>, relative to the page's origin, on both
// hosts. 200 carries the JSON result; any other status carries the error message
// as a JSON string, which becomes the rejection.

export interface InvokeOptions {
  headers?: Record<string, string>;
}

export type Invoke = (command: string, args?: unknown, options?: InvokeOptions) => Promise<unknown>;

export const TOKEN_HEADER = 'x-corvix-token';

/** Calls under `prefix`: the commands, or (desktop host) the window's own facilities under "/__host/". */
export function createInvoke(fetchImpl: typeof fetch, token: string | null, prefix = '/__ipc/'): Invoke {
  return async (command, args = {}, options = {}) => {
    const raw = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
    const headers: Record<string, string> = {
      'content-type': raw ? 'application/octet-stream' : 'application/json',
      ...(token ? { [TOKEN_HEADER]: token } : {}),
      ...options.headers,
    };
    const response = await fetchImpl(`${prefix}${command}`, {
      method: 'POST',
      headers,
      body: raw ? (args as BodyInit) : JSON.stringify(args),
    });
    const body = await response.text();
    if (response.status === 200) return body === '' ? null : JSON.parse(body);
    throw rejectionOf(body, response);
  };
}

/** The error message of a failed call; a body that is not JSON is passed on as text. */
function rejectionOf(body: string, response: Response): unknown {
  if (body === '') return `HTTP ${response.status} ${response.statusText}`.trim();
  try {
    return JSON.parse(body);
  } catch {
    return body;
  }
}
