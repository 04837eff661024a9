// The xterm.js widget of a pane: the widget with its add-ons, fitting and the
// palette, the input path up to the text it hands on, the output path with
// prompt marks, clipboard and links. Where input goes and where output comes
// from is the pane session's business.
import { FitAddon } from '@xterm/addon-fit';
import { SearchAddon } from '@xterm/addon-search';
import { Unicode11Addon } from '@xterm/addon-unicode11';
import { WebLinksAddon } from '@xterm/addon-web-links';
import { WebglAddon } from '@xterm/addon-webgl';
import { Terminal, type IDisposable } from '@xterm/xterm';
import { corvix } from '../../../api';
import type { Translate } from '../../../i18n/translate';
import type { TabConfig } from '../../../model/types';
import { pageStorage, workspaceStore } from '../../workspace';
import { resolveTerminalPalette } from '../logic/colorSchemes';
import { CompositionFilter, HistoryQueue, InputCoalescer, LocalLineTracker, PasswordWatch } from '../logic/inputTracker';
import { openableLink } from '../logic/links';
import {
  backgroundWithOpacity,
  FONT_SIZE_KEY,
  PREFERENCES_EVENT,
  readTerminalPreferences,
  type TerminalPreferences,
} from '../logic/paneRules';
import { PasteGuard } from '../logic/pasteGuard';
import { jumpTarget, promptMarksOf, type CommandMark } from '../logic/promptMarks';

const FAIL_MARK_COLOR = 'rgba(255, 92, 122, 0.55)';
const LONG_COMMAND_MS = 10000;
const isMac = () => /Mac/.test(navigator.platform);

/** What the pane view tells the widget. */
export interface PaneHost {
  tab(): TabConfig;
  terminalId: string;
  t(): Translate;
  /** Asks the user; resolves true on confirmation. */
  confirm(message: string): Promise<boolean>;
}

/** The pane host with the widget's ends towards the process. */
export interface WidgetHost extends PaneHost {
  /** Typed or pasted text for the process. */
  send(data: string): void;
  /** The tab's command history, oldest first. */
  history(): readonly string[];
  /** Appends an entered command to the tab's history. */
  record(command: string): Promise<void>;
}

type ParsedObserver = (text: string) => void;
const parsedObservers = new Map<string, Set<ParsedObserver>>();

/** Calls the observer with each output text of the terminal once the widget has parsed it (tests and benchmarks). */
export function observeParsedOutput(terminalId: string, observer: ParsedObserver): () => void {
  let set = parsedObservers.get(terminalId);
  if (!set) parsedObservers.set(terminalId, (set = new Set()));
  set.add(observer);
  return () => {
    set.delete(observer);
    if (set.size === 0) parsedObservers.delete(terminalId);
  };
}

const liveWidgets = new Map<string, Terminal>();

/** The text rows on screen in the terminal's widget (tests: the WebGL renderer draws no DOM rows). */
export function screenRows(terminalId: string): string[] {
  const term = liveWidgets.get(terminalId);
  if (!term) return [];
  const buffer = term.buffer.active;
  const rows: string[] = [];
  for (let y = 0; y < term.rows; y++) rows.push(buffer.getLine(buffer.viewportY + y)?.translateToString(true) ?? '');
  return rows;
}

let gpuWebglFound: boolean | null = null;

/** Whether WebGL 2 draws on a GPU: a software rasteriser is slower than the DOM renderer. */
function gpuWebgl(): boolean {
  if (gpuWebglFound !== null) return gpuWebglFound;
  try {
    const gl = document.createElement('canvas').getContext('webgl2');
    const info = gl?.getExtension('WEBGL_debug_renderer_info');
    const renderer = gl && info ? String(gl.getParameter(info.UNMASKED_RENDERER_WEBGL)) : '';
    gpuWebglFound = gl !== null && !/swiftshader|llvmpipe|softpipe|software/i.test(renderer);
    gl?.getExtension('WEBGL_lose_context')?.loseContext();
  } catch {
    gpuWebglFound = false;
  }
  return gpuWebglFound;
}

export function paletteFor(prefs: TerminalPreferences) {
  const palette = resolveTerminalPalette(pageStorage, prefs.colorScheme, workspaceStore.getState().theme);
  return { ...palette, background: backgroundWithOpacity(palette.background, prefs.backgroundOpacity) };
}

export function widgetOptions(prefs: TerminalPreferences) {
  return {
    cursorBlink: prefs.cursorBlink,
    cursorStyle: prefs.cursorStyle,
    fontSize: prefs.fontSize,
    fontFamily: prefs.fontFamily,
    lineHeight: prefs.lineHeight,
    scrollback: prefs.scrollback,
    theme: paletteFor(prefs),
    tabStopWidth: 4,
    allowTransparency: true,
    allowProposedApi: true,
  };
}

export class TerminalWidget {
  readonly term: Terminal;
  readonly fit = new FitAddon();
  search: SearchAddon | null = null;
  private disposers: (() => void)[] = [];
  private readonly watch = new PasswordWatch();
  private readonly out: InputCoalescer;
  private readonly tracker: LocalLineTracker;
  private readonly composition = new CompositionFilter();
  private readonly paste = new PasteGuard();
  private readonly recorder: HistoryQueue;
  private readonly parser;
  private prefs: TerminalPreferences;
  private lastNotifiedLine = -1;
  private lastRightClick = 0;
  private lastComposition = '';
  private disposed = false;

  constructor(
    private readonly host: WidgetHost,
    private readonly container: HTMLElement,
  ) {
    this.prefs = readTerminalPreferences(pageStorage);
    this.parser = promptMarksOf(host.terminalId);
    this.recorder = new HistoryQueue((command) => host.record(command));
    this.term = new Terminal(widgetOptions(this.prefs));
    this.paintEdges();
    this.out = new InputCoalescer((data) => host.send(data));
    this.tracker = new LocalLineTracker({
      shellType: host.tab().shellType,
      out: this.out,
      watch: this.watch,
      history: () => host.history(),
      echo: (text) => this.term.write(text),
      record: (command) => this.recorder.add(command),
    });
    this.term.loadAddon(this.fit);
    this.optionalAddon('WebLinksAddon', () => new WebLinksAddon((_event, uri) => openLink(uri)));
    this.optionalAddon('SearchAddon', () => (this.search = new SearchAddon()));
    this.optionalAddon('Unicode11Addon', () => {
      const addon = new Unicode11Addon();
      this.term.loadAddon(addon);
      this.term.unicode.activeVersion = '11';
      return null;
    });
    this.term.open(container);
    liveWidgets.set(host.terminalId, this.term);
    // The WebGL renderer where the page has WebGL on a GPU; else the DOM renderer stays.
    if (gpuWebgl()) this.optionalAddon('WebglAddon', () => {
      const webgl = new WebglAddon();
      webgl.onContextLoss(() => webgl.dispose());
      return webgl;
    });
    try {
      this.fit.fit();
    } catch (error) {
      console.error('[TerminalPane] initial fit failed:', error);
    }
    this.installHandlers();
  }

  private optionalAddon(name: string, make: () => { activate(t: Terminal): void; dispose(): void } | null): void {
    try {
      const addon = make();
      if (addon) this.term.loadAddon(addon);
    } catch (error) {
      console.error(`[TerminalPane] ${name} init failed, skipping:`, error);
    }
  }

  get isSsh(): boolean {
    return this.host.tab().shellType === 'ssh';
  }

  proposedSize(): { cols: number; rows: number } | null {
    try {
      const size = this.fit.proposeDimensions();
      return size && Number.isFinite(size.cols) && Number.isFinite(size.rows) ? size : null;
    } catch {
      return null;
    }
  }

  writeLine(color: number, text: string): void {
    this.term.write(`\r\n\x1b[${color}m${text}\x1b[0m\r\n`);
  }

  focus(force = false): void {
    if (blockingOverlayOpen()) return;
    const active = document.activeElement;
    if (!force && active instanceof HTMLElement && isEditable(active) && !active.closest('.terminal-pane')) return;
    this.term.focus();
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.out.flush();
    for (const dispose of this.disposers.splice(0)) dispose();
    if (liveWidgets.get(this.host.terminalId) === this.term) liveWidgets.delete(this.host.terminalId);
    this.term.dispose();
  }

  // Output.

  /** Forgets the prompt marks of an earlier session. */
  resetMarks(): void {
    this.parser.reset();
    this.lastNotifiedLine = -1;
  }

  /** Resolves once everything written so far is parsed. */
  parsedSoFar(): Promise<void> {
    return new Promise<void>((resolve) => this.term.write('', resolve));
  }

  /** A text of the page's own, told to the parse observers like output once parsed. */
  writeNotice(text: string): void {
    this.term.write(text, () => parsedObservers.get(this.host.terminalId)?.forEach((observer) => observer(text)));
  }

  /** Output of the process; `onParsed` runs once the widget has parsed all of it. */
  output(data: string, onParsed: () => void): void {
    if (!data) return;
    this.watch.feed(data);
    const { text, marks } = this.parser.feed(data);
    const observers = parsedObservers.get(this.host.terminalId);
    const parsed = () => {
      onParsed();
      observers?.forEach((observer) => observer(text));
    };
    if (marks.length === 0) {
      this.term.write(text, parsed);
      return;
    }
    let from = 0;
    for (const mark of marks) {
      this.term.write(text.slice(from, mark.at), () => this.parser.apply(mark.body, this.cursorLine()));
      from = mark.at;
    }
    this.term.write(text.slice(from), () => {
      this.showCompleted();
      parsed();
    });
  }

  private cursorLine(): number {
    const buffer = this.term.buffer.active;
    return buffer.baseY + buffer.cursorY;
  }

  private showCompleted(): void {
    for (const mark of this.parser.takeCompleted()) {
      if (mark.exitCode !== null && mark.exitCode !== 0) this.failureMarker(mark.line);
      if (mark.line !== this.lastNotifiedLine) {
        this.lastNotifiedLine = mark.line;
        this.notifyLongCommand(mark);
      }
    }
  }

  private failureMarker(line: number): void {
    const marker = this.term.registerMarker(line - this.cursorLine());
    if (!marker) return;
    if (marker.line !== line) {
      marker.dispose();
      return;
    }
    const decoration = this.term.registerDecoration({ marker, x: 0, width: 2, backgroundColor: FAIL_MARK_COLOR });
    decoration?.onRender((element) => element.classList.add('terminal-fail-mark'));
  }

  private notifyLongCommand(mark: CommandMark): void {
    if (mark.durationMs === null || mark.durationMs < LONG_COMMAND_MS) return;
    if (typeof Notification === 'undefined' || Notification.permission !== 'granted') return;
    const t = this.host.t();
    const body =
      mark.exitCode === null || mark.exitCode === 0
        ? t('terminal.commandDoneOk')
        : t('terminal.commandDoneFail', { code: mark.exitCode });
    new Notification(t('terminal.commandDone', { seconds: Math.round(mark.durationMs / 1000) }), { body });
  }

  // Input.

  input(raw: string): void {
    const text = this.composition.filter(raw);
    if (text === '') return;
    if (this.isSsh) {
      this.out.push(text);
      this.out.arm();
      return;
    }
    this.tracker.handle(text);
  }

  async pasteText(clipboard: string): Promise<void> {
    const verdict = this.paste.judge(clipboard);
    if (verdict.kind === 'drop') return;
    if (verdict.kind === 'ask') {
      const ok = await this.host.confirm(this.host.t()('terminal.pasteWarning', { lines: verdict.lines }));
      if (!ok || this.disposed) return;
    }
    this.out.gather(() => this.input(verdict.text));
  }

  async pasteFromClipboard(): Promise<void> {
    try {
      const text = await corvix.readClipboard();
      await this.pasteText(typeof text === 'string' ? text : '');
    } catch (error) {
      console.error('[TerminalPane] paste failed:', error);
    }
  }

  copySelection(): boolean {
    const selection = this.term.getSelection();
    if (!selection) return false;
    void corvix.copyText(selection).catch((error: unknown) => console.error('[TerminalPane] copy failed:', error));
    return true;
  }

  // Jumps.

  jump(direction: 'prev' | 'next'): void {
    const lines = this.parser.marks.map((mark) => mark.line);
    const target = jumpTarget(lines, this.cursorLine(), direction);
    if (target === null) return;
    if (target === 'bottom') this.term.scrollToBottom();
    else this.term.scrollToLine(target);
  }

  // Preferences and appearance.

  applyPreferences(): void {
    const next = readTerminalPreferences(pageStorage);
    const before = this.prefs;
    this.prefs = next;
    const options = this.term.options;
    options.cursorBlink = next.cursorBlink;
    options.cursorStyle = next.cursorStyle;
    options.fontSize = next.fontSize;
    options.fontFamily = next.fontFamily;
    options.lineHeight = next.lineHeight;
    options.scrollback = next.scrollback;
    options.theme = paletteFor(next);
    this.paintEdges();
    const changed = (Object.keys(next) as (keyof TerminalPreferences)[]).some((key) => before[key] !== next[key]);
    if (changed) this.refit();
  }

  /** The widget's padding and the space below its last row take the terminal's background. */
  private paintEdges(): void {
    this.container.style.setProperty('--terminal-bg', this.term.options.theme?.background ?? '');
  }

  refit(): void {
    try {
      this.fit.fit();
    } catch {
      // A hidden container has no size; the next fit catches up.
    }
  }

  private installHandlers(): void {
    const { term, container } = this;
    const listen = <K extends keyof HTMLElementEventMap>(
      target: HTMLElement | Window,
      type: K,
      handler: (event: HTMLElementEventMap[K]) => void,
      options?: AddEventListenerOptions,
    ) => {
      target.addEventListener(type, handler as EventListener, options);
      this.disposers.push(() => target.removeEventListener(type, handler as EventListener, options));
    };
    const keep = (disposable: IDisposable) => this.disposers.push(() => disposable.dispose());

    const onPreferences = () => this.applyPreferences();
    listen(window, PREFERENCES_EVENT as keyof HTMLElementEventMap, onPreferences);
    listen(window, 'zembrik:color-schemes-changed' as keyof HTMLElementEventMap, onPreferences);
    this.disposers.push(workspaceStore.subscribe((state, previous) => state.theme !== previous.theme && onPreferences()));

    listen(
      container,
      'wheel',
      (event) => {
        if (!event.ctrlKey) return;
        event.preventDefault();
        const size = Math.min(24, Math.max(10, this.prefs.fontSize + (event.deltaY < 0 ? 1 : -1)));
        if (size === this.prefs.fontSize) return;
        try {
          pageStorage?.setItem(FONT_SIZE_KEY, String(size));
        } catch {
          // Not stored: this pane alone changes.
        }
        window.dispatchEvent(new Event(PREFERENCES_EVENT));
      },
      { passive: false },
    );

    term.attachCustomKeyEventHandler((event) => this.keyBeforeWidget(event));
    listen(container, 'mouseup', () => {
      if (term.hasSelection()) this.copySelection();
    });
    listen(container, 'mousedown', (event) => {
      if (event.button === 2) this.rightClick(event);
      else this.focus();
    });
    listen(container, 'contextmenu', (event) => this.rightClick(event));
    listen(
      container,
      'paste',
      (event) => {
        event.preventDefault();
        event.stopPropagation();
        void this.pasteText(event.clipboardData?.getData('text/plain') ?? '');
      },
      { capture: true },
    );

    keep(
      term.onData((data) => {
        this.composition.noteDelivered(data);
        this.input(data);
      }),
    );
    const textarea = term.textarea;
    if (textarea) {
      listen(textarea, 'compositionupdate', (event) => (this.lastComposition = event.data ?? ''));
      listen(textarea, 'compositionend', (event) => {
        const result = event.data || this.lastComposition;
        this.lastComposition = '';
        if (this.composition.fallbackShouldSend(result)) this.input(result);
      });
    }
    listen(window, 'focus', () => this.focus());
  }

  private rightClick(event: MouseEvent): void {
    event.preventDefault();
    const now = Date.now();
    if (now - this.lastRightClick < 350) return;
    this.lastRightClick = now;
    if (this.copySelection()) this.term.clearSelection();
    else void this.pasteFromClipboard();
  }

  /** Copy and paste keys; false keeps the key from the widget. */
  private keyBeforeWidget(event: KeyboardEvent): boolean {
    if (event.type !== 'keydown') return true;
    const key = event.key.toLowerCase();
    if (isMac() && event.metaKey && !event.ctrlKey) {
      if (key === 'c') return !this.copySelection();
      if (key === 'v') {
        event.preventDefault();
        void this.pasteFromClipboard();
        return false;
      }
      return true;
    }
    if ((event.ctrlKey && event.shiftKey && key === 'c') || (event.ctrlKey && key === 'insert')) {
      this.copySelection();
      event.preventDefault();
      return false;
    }
    if (event.ctrlKey && !event.shiftKey && !event.altKey && key === 'c') {
      if (this.copySelection()) {
        event.preventDefault();
        return false;
      }
      return true;
    }
    if (event.ctrlKey && !event.shiftKey && !event.altKey && key === 'v') {
      event.preventDefault();
      void this.pasteFromClipboard();
      return false;
    }
    return true;
  }
}

function openLink(uri: string): void {
  const url = openableLink(uri);
  if (url === null) {
    console.warn('[terminal] blocked external link:', uri.slice(0, 200));
    return;
  }
  window.open(url, '_blank', 'noopener,noreferrer');
}

export function blockingOverlayOpen(): boolean {
  return document.querySelector('.modal-overlay, .login-overlay, .command-palette-overlay, .host-key-dialog:not(.tab-slot[hidden] *)') !== null;
}

export function isEditable(element: Element | null): boolean {
  if (!(element instanceof HTMLElement)) return false;
  const tag = element.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || element.isContentEditable;
}
