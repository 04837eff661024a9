import { PanelCloseButton } from '../../components/PanelCloseButton';
import { overlayHole } from '../../components/overlayHole';
import { useEscapeClose } from '../../components/escapeClose';

export interface ConfirmDialogProps {
  title: string;
  message: string;
  cancelLabel?: string;
  confirmLabel?: string;
  onCancel(): void;
  onConfirm(): void;
}

/** A modal question; the message keeps its line breaks, a click beside the dialog cancels. */
export function ConfirmDialog({ title, message, cancelLabel, confirmLabel, onCancel, onConfirm }: ConfirmDialogProps) {
  useEscapeClose(onCancel);
  return (
    <div className="overlay" {...overlayHole} onMouseDown={(event) => event.target === event.currentTarget && onCancel()}>
      <div className="dialog confirm-dialog" role="alertdialog" aria-label={title}>
        <PanelCloseButton onClick={onCancel} />
        <h2>{title}</h2>
        <p className="preserve-lines">{message}</p>
        <div className="dialog-buttons">
          <button type="button" className="secondary" onClick={onCancel}>
            {cancelLabel ?? 'Cancel'}
          </button>
          <button type="button" className="danger" onClick={onConfirm}>
            {confirmLabel ?? 'Close Anyway'}
          </button>
        </div>
      </div>
    </div>
  );
}
