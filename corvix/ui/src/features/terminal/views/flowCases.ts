// The flow-control cases, run inside the page so that both hosts run the same
// steps: the headless test drives them from Playwright, the desktop window
// runs them by itself. Each case tells the outside at its checkpoints, where
// the outside looks at what the page cannot see (the host's memory, whether
// the shell is blocked), and throws an Error naming what went wrong.
import { corvix, type CorvixApi } from '../../../api';
import type { CommandResults } from '../../../api/commandContract';
import { workspaceStore } from '../../workspace';
import { observeParsedOutput } from './terminalWidget';

export type FlowCheckpoint = 'flood-start' | 'flood-end' | 'paused' | 'pause-over';

export const FLOW_LIMITS = {
  seqLines: 2_000_000, // about 15 MB
  marks: 60,
  maxMarkGapMs: 12_000, // a quiet machine sees under 3 s; CI runs other tests beside this one
  pauseMs: 3_000,
  waitMs: 120_000,
};
export type FlowLimits = typeof FLOW_LIMITS;

export interface FlowFigures {
  widestMarkGapMs: number;
  /** The used JS heap after the flood, where the page exposes it; else null. */
  pageHeapMb: number | null;
}

interface Seen {
  parts: string[];
  marks: { n: number; at: number }[];
}

const seen = new Map<string, Seen>();

const text = (id: string) => seen.get(id)!.parts.join('');
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** Adds a tab of this shell, starts it and keeps everything its widget parses. */
export async function startWatchedTab(shell: 'bash', waitMs: number): Promise<string> {
  const store = workspaceStore.getState;
  const tab = store().addTab(shell);
  store().setActiveTab(tab.id);
  store().triggerStart(tab.id);
  await until(() => store().terminalStates[tab.id] === 'connected', waitMs, `tab ${tab.id} did not connect`);
  const record: Seen = { parts: [], marks: [] };
  seen.set(tab.id, record);
  // A marker may be split between two pieces (a read between the echo's text
  // and its line end): the unfinished line is carried over to the next piece.
  let unfinished = '';
  observeParsedOutput(tab.id, (parsed) => {
    record.parts.push(parsed);
    const scanned = unfinished + parsed;
    for (const match of scanned.matchAll(/mark-(\d+)\r\n/g)) record.marks.push({ n: Number(match[1]), at: performance.now() });
    unfinished = scanned.slice(scanned.lastIndexOf('\n') + 1).slice(-32);
  });
  return tab.id;
}

export function sendLine(id: string, line: string): Promise<CommandResults['terminal_write']> {
  return corvix.writeToTerminal(id, `${line}\r`);
}

export function waitForText(id: string, wanted: string, what: string, ms: number): Promise<void> {
  return until(() => text(id).includes(wanted), ms, `${what}: "${wanted.trim()}" never reached the pane`);
}

async function until(condition: () => boolean, ms: number, failure: string): Promise<void> {
  const end = performance.now() + ms;
  while (!condition()) {
    if (performance.now() > end) throw new Error(failure);
    await sleep(100);
  }
}

/** FNV-1a over the UTF-16 units of a string. */
function fnv(value: string): number {
  let hash = 0x811c9dc5;
  for (let i = 0; i < value.length; i++) hash = Math.imul(hash ^ value.charCodeAt(i), 0x01000193) >>> 0;
  return hash;
}

/**
 * A long `seq` run in one tab, markers every 100 ms in the other: the markers
 * all arrive, in order, close enough together; the run arrives whole.
 */
export async function floodWithTicker(
  big: string,
  ticker: string,
  limits: FlowLimits,
  checkpoint: (step: FlowCheckpoint) => Promise<void>,
): Promise<FlowFigures> {
  seen.get(ticker)!.marks = [];
  await checkpoint('flood-start');
  await sendLine(ticker, `for i in $(seq 1 ${limits.marks}); do echo mark-$i; sleep 0.1; done`);
  await sendLine(big, `echo flow-'start'; seq 1 ${limits.seqLines}; echo flow-'end'`);
  try {
    await waitForText(big, 'flow-end\r\n', 'the long run', limits.waitMs);
    await waitForText(ticker, `mark-${limits.marks}\r\n`, 'the markers', limits.waitMs);
  } finally {
    await checkpoint('flood-end');
  }
  const marks = seen.get(ticker)!.marks;
  const order = marks.map((mark) => mark.n).join(',');
  if (order !== Array.from({ length: limits.marks }, (_, i) => i + 1).join(',')) throw new Error(`the markers came as ${order}`);
  const widestMarkGapMs = Math.max(...marks.slice(1).map((mark, i) => mark.at - marks[i].at));
  if (widestMarkGapMs > limits.maxMarkGapMs) throw new Error(`markers ${Math.round(widestMarkGapMs)} ms apart`);
  const all = text(big);
  const from = all.indexOf('flow-start\r\n') + 'flow-start\r\n'.length;
  const body = all.slice(from, all.indexOf('flow-end\r\n', from));
  let expected = '';
  for (let i = 1; i <= limits.seqLines; i++) expected += `${i}\r\n`;
  if (body.length !== expected.length || fnv(body) !== fnv(expected))
    throw new Error(`the long run arrived with ${body.length} of ${expected.length} characters or changed`);
  const memory = (performance as Performance & { memory?: { usedJSHeapSize: number } }).memory;
  return { widestMarkGapMs, pageHeapMb: memory ? memory.usedJSHeapSize / 2 ** 20 : null };
}

/**
 * The page stops acknowledging, as a page that no longer reads, for
 * `pauseMs`; the outside looks at the host and the shell between "paused" and
 * "pause-over". Resumed, the output goes on where it stopped and ends whole.
 */
export async function pausedPage(big: string, limits: FlowLimits, checkpoint: (step: FlowCheckpoint) => Promise<void>): Promise<void> {
  seen.get(big)!.parts = [];
  const resume = holdAcknowledgements();
  try {
    await sendLine(big, `seq 1 ${limits.seqLines} | cat; echo paused-'end'`);
    await sleep(500);
    await checkpoint('paused');
    await sleep(limits.pauseMs);
    await checkpoint('pause-over');
  } finally {
    resume();
  }
  await waitForText(big, 'paused-end\r\n', 'after the pause', limits.waitMs);
  if (!text(big).includes(`\r\n${limits.seqLines}\r\npaused-end`)) throw new Error('the output after the pause was not whole');
}

/** Acknowledgements wait until the returned function lets them go. */
function holdAcknowledgements(): () => void {
  const api: CorvixApi = corvix;
  const sendNote = api.noteTerminalOutput;
  const sendCall = api.acknowledgeTerminalOutput;
  const held: (() => void)[] = [];
  api.noteTerminalOutput = (...args) => void held.push(() => sendNote(...args));
  api.acknowledgeTerminalOutput = (...args) => new Promise((resolve) => held.push(() => resolve(sendCall(...args))));
  return () => {
    api.noteTerminalOutput = sendNote;
    api.acknowledgeTerminalOutput = sendCall;
    for (const release of held.splice(0)) release();
  };
}
