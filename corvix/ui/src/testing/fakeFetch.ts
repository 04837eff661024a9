// A stand-in for the page's fetch that records every command request.

export interface RecordedRequest {
  url: string;
  headers: Record<string, string>;
  body: unknown;
}

export interface FakeAnswer {
  status: number;
  body: string;
}

export function createFakeFetch(answer: (url: string) => FakeAnswer = () => ({ status: 200, body: 'null' })) {
  const requests: RecordedRequest[] = [];
  const fetch = async (url: string | URL | Request, init?: RequestInit): Promise<Response> => {
    const target = String(url);
    requests.push({ url: target, headers: { ...(init?.headers as Record<string, string>) }, body: init?.body });
    const { status, body } = answer(target);
    return { status, statusText: status === 200 ? 'OK' : 'Error', text: async () => body } as Response;
  };
  return { fetch: fetch as typeof globalThis.fetch, requests };
}

/** Lets pending promise callbacks run. */
export const flush = () => new Promise<void>((resolve) => setTimeout(resolve, 0));
