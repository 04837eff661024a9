import { describe, expect, it } from 'vitest';
import { identifierKind, profileOf, qrFrameUrl, qrLoginOf, qrStatusOf, sessionIdOf, signedInUser } from './signIn';

describe('sign-in identifiers', () => {
  it.each([
    ['13800138000', 'phone'],
    ['  19912345678 ', 'phone'],
    ['12800138000', null],
    ['1380013800', null],
    ['138001380001', null],
    ['+8613800138000', null],
    [' user@example.com ', 'email'],
    ['a.b@c.d.e', 'email'],
    ['user@example', null],
    ['us er@example.com', null],
    ['user@@example.com', null],
    ['@example.com', null],
    ['', null],
  ])('%j is %s', (identifier, kind) => {
    expect(identifierKind(identifier)).toBe(kind);
  });
});

describe('sign-in answers', () => {
  it('reads a profile of five texts, anything else becoming empty', () => {
    expect(profileOf({ user_id: 'u1', email: null, phone: 5, display_name: 'Ann', extra: 'x' })).toEqual({
      user_id: 'u1', email: '', phone: '', display_name: 'Ann', avatar_url: '',
    });
    expect(profileOf('text')).toBeNull();
    expect(profileOf([{ user_id: 'u1' }])).toBeNull();
  });

  it.each([
    [{ session_id: 's1' }, 's1'],
    [{ session_id: '' }, null],
    [{ session_id: 42 }, null],
    ['s1', null],
    [null, null],
  ])('takes the session id of %j as %j', (answer, sid) => {
    expect(sessionIdOf(answer)).toBe(sid);
  });

  it('takes a signed-in user only with a non-empty user id', () => {
    expect(signedInUser({ user: { user_id: 'u1' } })?.user_id).toBe('u1');
    expect(signedInUser({ user: { user_id: '' } })).toBeNull();
    expect(signedInUser({ user_id: 'u1' })).toBeNull();
  });

  it.each([
    [{ qrcode_url: 'https://q/p', state: 's', qr_content: 'c' }, { pageUrl: 'https://q/p', state: 's', content: 'c' }],
    [{ qrcode_url: 'https://q/p', state: 's', qr_content: '' }, { pageUrl: 'https://q/p', state: 's', content: null }],
    [{ state: 's', message: 'no page' }, { message: 'no page' }],
    [{ qrcode_url: 'https://q/p' }, { message: null }],
    ['text', { message: null }],
  ])('starts a QR login from %j', (answer, login) => {
    expect(qrLoginOf(answer)).toEqual(login);
  });

  it.each([
    [{ status: 'success', session_id: 's9' }, { kind: 'signedIn', sessionId: 's9' }],
    [{ status: 'success' }, { kind: 'waiting' }],
    [{ status: 'success', session_id: '' }, { kind: 'waiting' }],
    [{ status: 'expired' }, { kind: 'expired' }],
    [{ status: 'scanned', session_id: 's9' }, { kind: 'waiting' }],
    [null, { kind: 'waiting' }],
  ])('reads the QR status %j', (answer, status) => {
    expect(qrStatusOf(answer)).toEqual(status);
  });

  it.each([
    ['https://qr.example/connect?appid=a', 'https://qr.example/connect?appid=a&self_redirect=true'],
    ['https://qr.example/connect?self_redirect=false&x=1', 'https://qr.example/connect?self_redirect=true&x=1'],
    ['not a url', 'not a url'],
  ])('frames %s as %s', (page, frame) => {
    expect(qrFrameUrl(page)).toBe(frame);
  });
});
