import { describe, expect, it } from 'vitest';
import {
  advancedClock, castTotal, clampSeek, commandMarkers, eventsUpTo, formatRecDuration, formatReplayClock, parseCast, recFileName,
  recordReasonKey, resizeOf,
} from './cast';

describe('parseCast', () => {
  it('reads the header of the first line and the well-formed events in file order', () => {
    const text = [
      '{"version":2,"width":"120.7","height":0,"title":"T","timestamp":5}',
      '[0.8,"o","hi"]',
      'not json',
      '[1,"o",{"x":1}]',
      '[0.5,"i"]',
      '["1","o","x"]',
      '[2,"r","100x30"]',
    ].join('\n');
    const { header, events } = parseCast(text);
    expect(header).toEqual({ width: 120, height: 24, title: 'T', timestamp: 5 });
    expect(events).toEqual([
      { t: 0.8, type: 'o', data: 'hi' },
      { t: 1, type: 'o', data: '{"x":1}' },
      { t: 0.5, type: 'i', data: '' },
      { t: 2, type: 'r', data: '100x30' },
    ]);
    expect(castTotal(events)).toBe(2);
  });

  it('ignores a header that is not on the very first line', () => {
    expect(parseCast('\n{"width":100,"title":"x"}\n[1,"o","a"]').header).toEqual({ width: 80, height: 24, title: '' });
  });
});

describe('command markers', () => {
  it('labels a typed line at its carriage return; a carriage return alone gives none', () => {
    const events = [
      { t: 1, type: 'i', data: 'l' },
      { t: 1.2, type: 'o', data: 'l' },
      { t: 1.5, type: 'i', data: 's' },
      { t: 2, type: 'i', data: '\r' },
      { t: 3, type: 'i', data: '\r' },
      { t: 4, type: 'i', data: ' pwd \r\n' },
    ];
    expect(commandMarkers(events)).toEqual([
      { index: 3, t: 2, label: 'ls' },
      { index: 5, t: 4, label: 'pwd' },
    ]);
  });
});

describe('replay clock', () => {
  it('plays a 60-second gap at 8× in 7.5 seconds of frames, capped at the total', () => {
    let clock = 0;
    for (let frame = 0; frame < 450; frame++) clock = advancedClock(clock, 1 / 60, 8, 60);
    expect(clock).toBeCloseTo(60, 6);
    expect(advancedClock(59, 1, 8, 60)).toBe(60);
    expect(advancedClock(5, -1, 2, 60)).toBe(5);
    expect(advancedClock(5, 1, -2, 60)).toBe(5);
    expect(advancedClock(5, 1, 2, 0)).toBe(7);
  });

  it('applies events in file order up to the clock; a smaller time waits behind a larger one', () => {
    const events = [{ t: 1 }, { t: 3 }, { t: 2 }, { t: 4 }].map((e) => ({ ...e, type: 'o', data: '' }));
    expect(eventsUpTo(events, 0, 2.5)).toBe(1);
    expect(eventsUpTo(events, 0, 3)).toBe(3);
    expect(eventsUpTo(events, 3, 10)).toBe(4);
    expect([clampSeek(-5, 10), clampSeek(12, 10), clampSeek(12, 0)]).toEqual([0, 10, 12]);
  });

  it.each([
    [0.8, '00:00'],
    [65.9, '01:05'],
    [6000, '100:00'],
    [-3, '00:00'],
    [NaN, '00:00'],
  ])('clock %d → %s', (seconds, text) => {
    expect(formatReplayClock(seconds)).toBe(text);
  });

  it.each([['100x30', { cols: 100, rows: 30 }], ['0x30', null], ['axb', null], ['10x20x3', null]])('resize %j', (data, size) => {
    expect(resizeOf(data)).toEqual(size);
  });
});

describe('recording texts', () => {
  it.each([
    [59.9, '00:59'],
    [3725, '1:02:05'],
    [-1, '00:00'],
    [Infinity, '00:00'],
  ])('duration %d → %s', (seconds, text) => {
    expect(formatRecDuration(seconds)).toBe(text);
  });

  it.each([
    ['/home/me/rec/a.cast', 'a.cast'],
    ['C:\\rec\\b.cast\\', 'b.cast'],
    ['plain', 'plain'],
    ['///', '///'],
  ])('file name of %j', (path, name) => {
    expect(recFileName(path)).toBe(name);
  });

  it('maps refusal reasons, unknown ones to the write failure', () => {
    expect(['disabled', 'no-session', 'already', 'no-dir', 'io', 'recorder busy'].map(recordReasonKey)).toEqual([
      'terminal.reasonDisabled', 'terminal.reasonNoSession', 'terminal.reasonAlready', 'terminal.reasonNoDir',
      'terminal.reasonIo', 'terminal.reasonIo',
    ]);
  });
});
