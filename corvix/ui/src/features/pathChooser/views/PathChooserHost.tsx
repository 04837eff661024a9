import { useEffect, useState } from 'react';
import { provideInPageChooser, type PathDialogKind, type PathDialogOptions } from '../../../api';
import { PathChooserDialog } from './PathChooserDialog';

interface Request {
  kind: PathDialogKind;
  options: PathDialogOptions;
  resolve(path: string | null): void;
}

/** Offers the in-page chooser to the API object while mounted; one request at a time, a newer one cancels the older. */
export function PathChooserHost() {
  const [request, setRequest] = useState<Request | null>(null);

  useEffect(() => {
    provideInPageChooser(
      (kind, options) =>
        new Promise((resolve) =>
          setRequest((previous) => {
            previous?.resolve(null);
            return { kind, options, resolve };
          }),
        ),
    );
    return () => provideInPageChooser(null);
  }, []);

  if (!request) return null;
  const done = (path: string | null) => {
    request.resolve(path);
    setRequest(null);
  };
  return <PathChooserDialog key={`${request.kind}:${request.options.defaultPath ?? ''}`} kind={request.kind} options={request.options} onDone={done} />;
}
