import { corvix } from '../../../api';
// A page for browser tests of the terminal views, reached with "?e2e=terminal":
// every terminal tab of the workspace side by side, the active one with its
// header controls and footer.
import { FitAddon } from '@xterm/addon-fit';
import { Unicode11Addon } from '@xterm/addon-unicode11';
import { Terminal } from '@xterm/xterm';
import { useEffect } from 'react';
import { LanguageProvider } from '../../../i18n/LanguageProvider';
import { pageStorage } from '../../workspace';
import { readTerminalPreferences } from '../logic/paneRules';
import { observeParsedOutput, screenRows, widgetOptions } from './terminalWidget';
import { useWorkspace, workspaceStore } from '../../workspace';
import { RecordingReplaySlot, TerminalHeaderControls } from './TerminalHeaderControls';
import { TerminalTabView } from './TerminalTabView';
import { startExpectRulesSync } from '../../tabSettings';
import { useExpectResponses } from './useExpectResponses';
import { SshAuthPromptModal } from './SshAuthPromptModal';
import { BENCH_BYTES, BENCH_ROUNDS, benchReport, runOutputBench, type BenchRounds } from './outputBench';
import { ConnectionBanner } from './ConnectionBanner';
import * as flow from './flowCases';

declare global {
  interface Window {
    terminalHarness?: {
      store: typeof workspaceStore;
      onParsed: typeof observeParsedOutput;
      rows: typeof screenRows;
      /** A widget with the panes' options and character widths, fitted into the element. */
      newWidget(element: HTMLElement): Terminal;
      /** The terminal-output benchmark's rounds and the lines that report them. */
      bench(name: string): Promise<string[]>;
      flow: typeof flow;
    };
  }
}

export function TerminalHarness() {
  const language = useWorkspace((s) => s.language);
  useEffect(() => {
    window.terminalHarness = { store: workspaceStore, onParsed: observeParsedOutput, rows: screenRows, newWidget, bench: runBench, flow };
    const query = new URLSearchParams(location.search);
    const bench = query.get('bench');
    if (bench) void reportBench(bench);
    const check = query.get('check');
    if (check) void reportFlowCases(check);
  }, []);
  return (
    <LanguageProvider language={language}>
      <HarnessBody />
    </LanguageProvider>
  );
}

function HarnessBody() {
  useExpectResponses();
  useEffect(() => startExpectRulesSync(workspaceStore, corvix), []);
  const tabs = useWorkspace((s) => s.tabs);
  const activeTabId = useWorkspace((s) => s.activeTabId);
  const active = tabs.find((tab) => tab.id === activeTabId) ?? null;
  return (
    <main className="terminal-harness" style={{ display: 'flex', flexDirection: 'column', height: '100vh' }}>
      <ConnectionBanner />
      <header style={{ display: 'flex', justifyContent: 'flex-end', gap: 8, padding: 4, minHeight: 32 }}>{active && <TerminalHeaderControls tab={active} />}</header>
      <div style={{ display: 'grid', gridTemplateColumns: `repeat(${Math.max(1, tabs.length)}, 1fr)`, flex: 1, minHeight: 0 }}>
        {tabs.map((tab) => (
          <section key={tab.id} data-harness-tab={tab.id} style={{ minWidth: 0, minHeight: 0, display: 'flex', flexDirection: 'column' }}>
            <TerminalTabView tab={tab} active={tab.id === activeTabId} />
          </section>
        ))}
      </div>
      <SshAuthPromptModal />
      <RecordingReplaySlot />
    </main>
  );
}

function newWidget(element: HTMLElement): Terminal {
  const term = new Terminal(widgetOptions(readTerminalPreferences(pageStorage)));
  const fit = new FitAddon();
  term.loadAddon(fit);
  // The panes' character widths, so that both sides of the benchmark parse alike.
  term.loadAddon(new Unicode11Addon());
  term.unicode.activeVersion = '11';
  term.open(element);
  fit.fit();
  return term;
}

async function runBench(name: string): Promise<string[]> {
  const rounds: BenchRounds = await runOutputBench(BENCH_BYTES, BENCH_ROUNDS, newWidget);
  return benchReport(name, rounds);
}

/** Runs the output benchmark and reports its lines through the program's log. */
async function reportBench(name: string): Promise<void> {
  try {
    for (const line of await runBench(name)) corvix.appLog('info', line);
  } catch (error) {
    corvix.appLog('error', `${name}: failed: ${String(error)}`);
  }
}

/** How long the outside is given to look at each checkpoint of a run without a driver. */
const CHECKPOINT_MS = 1500;

/**
 * Runs the flow-control cases without an outside driver (the desktop window):
 * each checkpoint, and the outcome, is a line of the program's log, which the
 * runner reads.
 */
async function reportFlowCases(name: string): Promise<void> {
  const checkpoint = async (step: flow.FlowCheckpoint) => {
    corvix.appLog('info', `${name}: checkpoint ${step}`);
    await new Promise((resolve) => setTimeout(resolve, CHECKPOINT_MS));
  };
  try {
    await workspaceStore.getState().loadFromStore();
    const big = await flow.startWatchedTab('bash', flow.FLOW_LIMITS.waitMs);
    const ticker = await flow.startWatchedTab('bash', flow.FLOW_LIMITS.waitMs);
    const figures = await flow.floodWithTicker(big, ticker, flow.FLOW_LIMITS, checkpoint);
    await flow.pausedPage(big, flow.FLOW_LIMITS, checkpoint);
    corvix.appLog('info', `${name}: passed, widest marker gap ${Math.round(figures.widestMarkGapMs)} ms`);
  } catch (error) {
    corvix.appLog('error', `${name}: failed: ${error instanceof Error ? error.message : String(error)}`);
  }
}
