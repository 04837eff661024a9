import { forwardRef, useEffect, useImperativeHandle, useRef, useState } from 'react';
import { useTranslation } from '../../../i18n/LanguageProvider';
import type { TerminalWidget } from './terminalWidget';
import { Icon } from '../../../components/Icon';

export interface SearchBarHandle {
  find(direction: 'next' | 'prev'): void;
  close(): void;
}

type Status = '' | 'match' | 'noMatch' | 'invalid';
const STATUS_KEYS = { match: 'terminal.searchMatch', noMatch: 'terminal.searchNoMatch', invalid: 'terminal.searchInvalidRegex' };
let rememberedQuery = '';

export const SearchBar = forwardRef<SearchBarHandle, { widget: TerminalWidget; onClose(): void }>(function SearchBar(
  { widget, onClose },
  ref,
) {
  const { t } = useTranslation();
  const [query, setQuery] = useState(rememberedQuery);
  const [caseSensitive, setCaseSensitive] = useState(false);
  const [regex, setRegex] = useState(false);
  const [status, setStatus] = useState<Status>('');
  const field = useRef<HTMLInputElement>(null);

  const find = (direction: 'next' | 'prev') => {
    const addon = widget.search;
    if (!addon) return;
    if (query.trim() === '') {
      addon.clearDecorations();
      setStatus('');
      return;
    }
    if (regex) {
      try {
        new RegExp(query);
      } catch {
        setStatus('invalid');
        return;
      }
    }
    const options = {
      caseSensitive,
      regex,
      decorations: { matchOverviewRuler: '#ffd166', activeMatchColorOverviewRuler: '#ff9f1c', matchBackground: '#6b5b00', activeMatchBackground: '#b8860b' },
    };
    try {
      const found = direction === 'next' ? addon.findNext(query, options) : addon.findPrevious(query, options);
      setStatus(found ? 'match' : 'noMatch');
    } catch {
      setStatus('invalid');
    }
  };
  const close = () => {
    widget.search?.clearDecorations();
    setStatus('');
    onClose();
  };
  useImperativeHandle(ref, () => ({ find, close }));

  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);
  useEffect(() => {
    rememberedQuery = query;
    const timer = setTimeout(() => find('next'), 150);
    return () => clearTimeout(timer);
  }, [query, caseSensitive, regex]); // eslint-disable-line react-hooks/exhaustive-deps

  return (
    <div className="terminal-search" onMouseDown={(event) => event.stopPropagation()}>
      <input
        ref={field}
        value={query}
        placeholder={t('terminal.searchPlaceholder')}
        spellCheck={false}
        onChange={(event) => setQuery(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === 'Enter') {
            event.preventDefault();
            find(event.shiftKey ? 'prev' : 'next');
          } else if (event.key === 'Escape') {
            event.preventDefault();
            event.stopPropagation();
            close();
          }
        }}
      />
      <button type="button" aria-pressed={caseSensitive} title={t('terminal.searchCaseSensitive')} onClick={() => setCaseSensitive(!caseSensitive)}>
        Aa
      </button>
      <button type="button" aria-pressed={regex} title={t('terminal.searchRegex')} onClick={() => setRegex(!regex)}>
        .*
      </button>
      <button type="button" title={t('terminal.searchPrev')} onClick={() => find('prev')}>
        ↑
      </button>
      <button type="button" title={t('terminal.searchNext')} onClick={() => find('next')}>
        ↓
      </button>
      <span className="terminal-search-status">{status ? t(STATUS_KEYS[status]) : ''}</span>
      <button type="button" title={t('terminal.searchClose')} onClick={close}>
        <Icon name="close" />
      </button>
    </div>
  );
});
