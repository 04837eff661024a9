// The process path of one pane: the native session behind the widget (its
// creation, input, size and reattachment) with the tab's command history, and
// the widget the session's output goes to. The pane view owns the session's
// lifetime and the overlay around it.
import { corvix, wholeErrorText } from '../../../api';
import { CONNECTION_EVENT } from '../../../api/eventChannel';
import { workspaceStore } from '../../workspace';
import { startFailureText } from '../logic/hostKeyTexts';
import { terminalHub } from '../store/terminalEvents';
import { sendInput } from '../store/terminalWrites';
import { TerminalWidget, type PaneHost } from './terminalWidget';

export interface SessionHost extends PaneHost {
  onExit(): void;
  onState(state: string): void;
  /** Called with the create error when terminal_create fails. */
  onCreateFailed(message: string): void;
}

export class PaneSession {
  readonly widget: TerminalWidget;
  private disposers: (() => void)[] = [];
  private history: string[] = [];
  private disposed = false;

  constructor(
    private readonly host: SessionHost,
    container: HTMLElement,
  ) {
    this.widget = new TerminalWidget(
      {
        terminalId: host.terminalId,
        tab: () => host.tab(),
        t: () => host.t(),
        confirm: (message) => host.confirm(message),
        send: (data) => sendInput(host.terminalId, data),
        history: () => this.history,
        record: (command) => this.record(command),
      },
      container,
    );
  }

  /** Reads the history, subscribes, waits for the hub and creates the native session. */
  async connect(): Promise<void> {
    const id = this.host.terminalId;
    this.history = await corvix.getTabHistory(id).then(
      (value) => (Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : []),
      () => [],
    );
    if (this.disposed) return;
    this.widget.resetMarks();
    this.disposers.push(
      // Acknowledged in the units the native side counted: the event's text.
      terminalHub.subscribeTerminalOutput(id, (data) => this.widget.output(data, () => terminalHub.acknowledge(id, data.length))),
      terminalHub.subscribeTerminalExit(id, () => this.host.onExit()),
      terminalHub.subscribeTerminalState(id, (state) => this.host.onState(state)),
    );
    await terminalHub.terminalEventsReady();
    const stopWatching = await corvix.subscribe(CONNECTION_EVENT, ({ payload }) => {
      if (payload.state === 'restored') void this.reattach();
    });
    this.disposers.push(stopWatching);
    if (this.disposed) return;
    const size = this.widget.proposedSize();
    try {
      const created = await corvix.createTerminal(id, this.host.tab(), size?.cols, size?.rows);
      if (!created && !this.disposed) workspaceStore.getState().setTerminalState(id, 'disconnected');
    } catch (error) {
      const message = wholeErrorText(error, String(error));
      console.error('[TerminalPane] createTerminal failed:', message);
      if (!this.disposed) this.host.onCreateFailed(message);
    }
    if (!this.disposed) this.widget.focus(true);
  }

  /**
   * The event stream came back: once everything received is parsed and
   * acknowledged, the terminal's output is taken over again; output that went
   * out while the stream was down is marked as lost.
   */
  private async reattach(): Promise<void> {
    await this.widget.parsedSoFar();
    await terminalHub.flushAcknowledgements();
    if (this.disposed) return;
    const answer = (await corvix.attachTerminal(this.host.terminalId).catch(() => null)) as { lost?: unknown } | null;
    if (answer?.lost !== true || this.disposed) return;
    this.widget.writeNotice(this.host.t()('terminal.outputLost'));
  }

  /** The native session's size in cells. */
  resize(cols: number, rows: number): void {
    void corvix.resizeTerminal(this.host.terminalId, cols, rows).catch(() => undefined);
  }

  /** The start-failure text and the grey detail line. */
  writeStartFailure(message: string): void {
    const t = this.host.t();
    const tab = this.host.tab();
    const { term } = this.widget;
    term.write(t(tab.shellType === 'ssh' ? 'terminal.connectFailed' : 'terminal.startFailed'));
    term.write(`\r\n\x1b[90m[${t('terminal.errorDetails')}] ${startFailureText(t, tab, message)}\x1b[0m\r\n`);
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.widget.dispose();
    for (const dispose of this.disposers.splice(0)) dispose();
  }

  private async record(command: string): Promise<void> {
    const text = command.trim();
    if (text === '' || text === this.history[this.history.length - 1]) return;
    try {
      const next = await corvix.appendTabHistory(this.host.terminalId, text);
      if (Array.isArray(next)) this.history = next.filter((v): v is string => typeof v === 'string');
    } catch {
      // The history stays as it was.
    }
  }
}
