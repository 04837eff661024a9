import { createPortal } from 'react-dom';
import { panePercent } from '../logic/progress';
import { floatStack } from './floatStack';
import { usePaneState } from './paneEnv';

/** The floating card of what the pane is doing, with the progress of its copies. */
export function BusyCard() {
  const { busy, progress } = usePaneState();
  if (busy === null) return null;
  const percent = progress ? panePercent(progress) : null;
  return createPortal(
    <div className="fm-busy" role="status">
      <span className="fm-spinner" />
      <span>{busy}</span>
      {progress && (
        <>
          {percent !== null && <span className="fm-percent">{percent}%</span>}
          <div className={`tc-bar${percent === null ? ' indeterminate' : ''}`}>
            <div style={percent === null ? undefined : { width: `${percent}%` }} />
          </div>
          <span className="fm-busy-name">
            {progress.name}
            {progress.totalFiles !== undefined && progress.totalFiles > 1 ? ` · ${progress.doneFiles}/${progress.totalFiles}` : ''}
          </span>
        </>
      )}
    </div>,
    floatStack(),
  );
}
