import { describe, expect, it } from 'vitest';
import { createFakeFetch } from '../testing/fakeFetch';
import { createInvoke } from './ipc';

const TOKEN = 'ab'.repeat(32);

describe('invoke', () => {
  it('resolves to the JSON result of a 200 answer', async () => {
    const { fetch } = createFakeFetch(() => ({ status: 200, body: '{"tabs":[]}' }));
    await expect(createInvoke(fetch, null)('store_get')).resolves.toEqual({ tabs: [] });
  });

  it('rejects with the JSON string of any other status', async () => {
    const { fetch } = createFakeFetch(() => ({ status: 400, body: JSON.stringify('missing field `cols`') }));
    await expect(createInvoke(fetch, null)('terminal_resize', { tabId: 't' })).rejects.toBe('missing field `cols`');
  });

  it.each([
    ['a body that is not JSON, as text', 502, 'Bad Gateway page', 'Bad Gateway page'],
    ['an empty body, by its status', 404, '', 'HTTP 404 Error'],
  ])('rejects with %s', async (_, status, body, expected) => {
    const { fetch } = createFakeFetch(() => ({ status, body }));
    await expect(createInvoke(fetch, null)('app_version')).rejects.toBe(expected);
  });

  it('sends the launch token with every command of the headless host', async () => {
    const { fetch, requests } = createFakeFetch();
    await createInvoke(fetch, TOKEN)('app_version');
    expect(requests[0].headers['x-corvix-token']).toBe(TOKEN);
    expect(requests[0].url).toBe('/__ipc/app_version');
  });

  it('sends no token header on the desktop host', async () => {
    const { fetch, requests } = createFakeFetch();
    await createInvoke(fetch, null)('app_version');
    expect(requests[0].headers).not.toHaveProperty('x-corvix-token');
  });

  it('sends an empty argument object when a command has no arguments', async () => {
    const { fetch, requests } = createFakeFetch();
    await createInvoke(fetch, null)('app_version');
    expect(requests[0].body).toBe('{}');
  });
});
