import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { LanguageProvider, useTranslation, type TranslationContext } from './LanguageProvider';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let mounted: { root: Root; container: HTMLElement } | null = null;
afterEach(() => {
  act(() => mounted?.root.unmount());
  mounted = null;
});

/** Renders a provider and returns what its views see. */
function render(language: unknown, onLanguageChange?: (language: string) => void) {
  let seen!: TranslationContext;
  function Probe() {
    seen = useTranslation();
    return <span>{seen.t('tabBar.contextDelete')}</span>;
  }
  if (!mounted) {
    const container = document.createElement('div');
    mounted = { root: createRoot(container), container };
  }
  const { root, container } = mounted;
  act(() =>
    root.render(
      <LanguageProvider language={language} onLanguageChange={onLanguageChange}>
        <Probe />
      </LanguageProvider>,
    ),
  );
  return { seen: () => seen, container };
}

describe('language provider', () => {
  it('gives views the setting, the effective language and the supported languages', () => {
    const { seen, container } = render('zh');
    expect(seen()).toMatchObject({
      language: 'zh-CN',
      effectiveLanguage: 'zh-CN',
      supportedLanguages: ['en-US', 'zh-CN', 'de-DE', 'es-ES', 'ja-JP', 'ko-KR'],
    });
    expect(container.textContent).toBe('永久删除标签');
  });

  it('renders with the new texts at once when the setting changes, and the page names the language shown', () => {
    render('zh-CN');
    expect(document.documentElement.lang).toBe('zh-CN');
    const { container } = render('en-US');
    expect(container.textContent).toBe('Delete Tab Permanently');
    expect(document.documentElement.lang).toBe('en-US');
    vi.spyOn(navigator, 'languages', 'get').mockReturnValue(['ko']);
    render('system');
    expect(document.documentElement.lang).toBe('ko-KR');
  });

  it('follows the browser languages for "system"', () => {
    vi.spyOn(navigator, 'languages', 'get').mockReturnValue(['fr-FR', 'ja-JP']);
    expect(render('system').seen().effectiveLanguage).toBe('ja-JP');
  });

  it('hands a change to the callback', () => {
    const change = vi.fn();
    const { seen } = render('system', change);
    seen().setLanguage('ko-KR');
    expect(change).toHaveBeenCalledWith('ko-KR');
  });

  it('refuses a view outside any provider', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const reported = (event: ErrorEvent) => event.preventDefault();
    window.addEventListener('error', reported);
    function Orphan() {
      useTranslation();
      return null;
    }
    const container = document.createElement('div');
    mounted = { root: createRoot(container), container };
    expect(() => act(() => mounted!.root.render(<Orphan />))).toThrow('no LanguageProvider');
    window.removeEventListener('error', reported);
  });
});
