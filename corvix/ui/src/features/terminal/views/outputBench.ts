// The terminal-output benchmark run inside the page (the desktop window has no
// outside driver): a real bash tab prints the lines through the bridge into its
// pane (ours), against the same bytes written straight into a widget of the
// pane's size (anchor). The headless twin drives the same steps from outside.
import { corvix } from '../../../api';
import { workspaceStore } from '../../workspace';
import { observeParsedOutput } from './terminalWidget';
import type { Terminal } from '@xterm/xterm';

const LINE = 100;

/** 50 MB each way, in enough rounds for a stable median. */
export const BENCH_BYTES = 50 * 1024 * 1024;
export const BENCH_ROUNDS = 9;
/** Untimed, before the rounds: the page's code and the pty path are warm when timing starts. */
const WARM_UP_BYTES = 8 * 1024 * 1024;

export interface BenchRounds {
  ours: number[];
  anchor: number[];
}

export async function runOutputBench(totalBytes: number, rounds: number, newWidget: (host: HTMLElement) => Terminal): Promise<BenchRounds> {
  const store = workspaceStore.getState;
  await store().loadFromStore();
  const tab = store().addTab('bash');
  store().triggerStart(tab.id);
  await until(() => store().terminalStates[tab.id] === 'connected', 30_000);
  await throughBridge(tab.id, 'warm', Math.floor(WARM_UP_BYTES / (LINE + 1)));
  await straightIntoWidget(tab.id, Math.floor(WARM_UP_BYTES / (LINE + 1)), newWidget);
  const lines = Math.floor(totalBytes / (LINE + 1));
  const result: BenchRounds = { ours: [], anchor: [] };
  // Each side goes first in every other round, so neither always meets the other's leftovers.
  for (let round = 0; round < rounds; round++) {
    const ours = () => fromCleanHeap(() => throughBridge(tab.id, String(round), lines));
    const anchor = () => fromCleanHeap(() => straightIntoWidget(tab.id, lines, newWidget));
    if (round % 2 === 0) {
      result.ours.push(await ours());
      result.anchor.push(await anchor());
    } else {
      result.anchor.push(await anchor());
      result.ours.push(await ours());
    }
  }
  return result;
}

/** Runs the side after a full collection where the page can ask for one, so neither side pays for the other's garbage. */
function fromCleanHeap(side: () => Promise<number>): Promise<number> {
  (globalThis as { gc?: () => void }).gc?.();
  return side();
}

/** The lines a run prints: each side's rounds with min/median/max, the ratio of each round's sides, then the result line at the medians. */
export function benchReport(name: string, { ours, anchor }: BenchRounds): string[] {
  const sorted = (values: number[]) => [...values].sort((a, b) => a - b);
  const median = (values: number[]) => sorted(values)[Math.floor(values.length / 2)];
  const spread = (values: number[]) => {
    const s = sorted(values);
    return `min ${Math.round(s[0])} / median ${Math.round(median(s))} / max ${Math.round(s[s.length - 1])} ms`;
  };
  const x = median(ours);
  const y = median(anchor);
  // Each round's sides run back to back, so a change of the machine's load meets both.
  const paired = sorted(ours.map((value, round) => value / anchor[round]));
  return [
    `rounds: ours ${ours.map(Math.round).join(' ')} ms, anchor ${anchor.map(Math.round).join(' ')} ms`,
    `ours ${spread(ours)}; anchor ${spread(anchor)}`,
    `ratio by round: min ${paired[0].toFixed(2)} / median ${median(paired).toFixed(2)} / max ${paired[paired.length - 1].toFixed(2)}`,
    `${name}: ours ${Math.round(x)} ms, anchor ${Math.round(y)} ms, ratio ${(x / y).toFixed(2)}`,
  ];
}

async function until(condition: () => boolean, ms: number): Promise<void> {
  const end = performance.now() + ms;
  while (!condition()) {
    if (performance.now() > end) throw new Error('bench: the terminal did not connect');
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

function throughBridge(tabId: string, round: string, lines: number): Promise<number> {
  return new Promise((resolve, reject) => {
    const done = `bench-done-${round}\r\n`;
    let tail = '';
    const started = performance.now();
    const stop = observeParsedOutput(tabId, (data) => {
      // The prompt after the word may come in the same piece.
      // Only the piece's end is copied: slicing the joined string would flatten it whole.
      tail = (tail + data.slice(-256)).slice(-256);
      if (!tail.includes(done)) return;
      stop();
      resolve(performance.now() - started);
    });
    // Through cat the lines reach the terminal in blocks, as in the headless twin.
    const command = `head -c ${lines * LINE} /dev/zero | tr '\\0' x | fold -w ${LINE} | cat; echo bench-'done'-${round}\r`;
    corvix.writeToTerminal(tabId, command).catch(reject);
  });
}

async function straightIntoWidget(tabId: string, lines: number, newWidget: (host: HTMLElement) => Terminal): Promise<number> {
  const row = `${'x'.repeat(LINE)}\r\n`;
  const rowsPerChunk = Math.floor(8192 / row.length);
  const chunk = row.repeat(rowsPerChunk);
  const host = document.createElement('div');
  const pane = document.querySelector(`.terminal-pane[data-terminal-id="${tabId}"] .terminal-widget`)!.getBoundingClientRect();
  host.style.cssText = `position:fixed;left:0;top:0;width:${pane.width}px;height:${pane.height}px;z-index:100`;
  document.body.appendChild(host);
  const term = newWidget(host);
  const started = performance.now();
  const written = (data: string) => new Promise<void>((resolve) => term.write(data, resolve));
  let left = lines;
  const pending: Promise<void>[] = [];
  while (left > rowsPerChunk) {
    term.write(chunk);
    left -= rowsPerChunk;
    if (left % (rowsPerChunk * 128) < rowsPerChunk) {
      pending.push(written(''));
      if (pending.length > 4) await pending.shift();
    }
  }
  await written(row.repeat(left) + 'anchor-done\r\n');
  const elapsed = performance.now() - started;
  term.dispose();
  host.remove();
  return elapsed;
}
