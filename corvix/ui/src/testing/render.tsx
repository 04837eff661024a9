import { act, type ReactNode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach } from 'vitest';
import { LanguageProvider } from '../i18n/LanguageProvider';
import { flush } from './fakeFetch';

// Rendering views in tests: in English, into a container on the page, unmounted
// after each test.

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface Mounted {
  container: HTMLElement;
  /** Unmounts the view before the test ends. */
  unmount(): void;
}

const mounted = new Set<() => void>();
afterEach(() => mounted.forEach((unmount) => unmount()));

function mount(): Mounted & { root: Root } {
  const container = document.createElement('div');
  document.body.append(container);
  const root = createRoot(container);
  const unmount = () => {
    if (!mounted.delete(unmount)) return;
    act(() => root.unmount());
    container.remove();
  };
  mounted.add(unmount);
  return { root, container, unmount };
}

const inEnglish = (view: ReactNode) => <LanguageProvider language="en-US">{view}</LanguageProvider>;

/** Renders the view. */
export function renderView(view: ReactNode): Mounted {
  const { root, ...shown } = mount();
  act(() => root.render(inEnglish(view)));
  return shown;
}

/** Renders the view and lets the promises it starts settle. */
export async function renderViewSettled(view: ReactNode): Promise<Mounted> {
  const { root, ...shown } = mount();
  await act(async () => {
    root.render(inEnglish(view));
    await flush();
  });
  return shown;
}

/** Clicks the element and lets the promises the click starts settle. */
export const clickSettled = (element: HTMLElement) =>
  act(async () => {
    element.click();
    await flush();
  });

/** Types a new value into an input the way the page's input events bring it to React. */
export function typeInto(input: HTMLInputElement, value: string): void {
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

/** Lets promises and timers run until `condition` holds; fails after `limitMs`. */
export async function settleUntil(condition: () => boolean, limitMs = 5000): Promise<void> {
  const deadline = Date.now() + limitMs;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error(`not reached within ${limitMs} ms`);
    await act(flush);
  }
}
