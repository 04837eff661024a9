import { parseTags, type EntryFields, type HostLibraryEntry } from './hostLibrary';

/** The form's values: texts as typed, tags as one text until saved. */
export interface HostFormValues {
  name: string;
  host: string;
  port: number;
  user: string;
  authMethod: string;
  password: string;
  privateKeyPath: string;
  passphrase: string;
  group: string;
  tags: string;
  jumpHost: string;
  jumpUser: string;
  jumpPort?: number;
  agentForward: boolean;
  favorite: boolean;
}

export function newHostForm(): HostFormValues {
  return {
    name: '',
    host: '',
    port: 22,
    user: '',
    authMethod: 'password',
    password: '',
    privateKeyPath: '',
    passphrase: '',
    group: '',
    tags: '',
    jumpHost: '',
    jumpUser: '',
    agentForward: false,
    favorite: false,
  };
}

const text = (value: unknown) => (typeof value === 'string' ? value : '');

export function editHostForm(entry: HostLibraryEntry): HostFormValues {
  return {
    name: text(entry.name),
    host: text(entry.host),
    port: entry.port,
    user: text(entry.user),
    authMethod: text(entry.authMethod) || 'password',
    password: text(entry.password),
    privateKeyPath: text(entry.privateKeyPath),
    passphrase: text(entry.passphrase),
    group: text(entry.group),
    tags: entry.tags.join(' '),
    jumpHost: text(entry.jumpHost),
    jumpUser: text(entry.jumpUser),
    jumpPort: entry.jumpPort,
    agentForward: entry.agentForward === true,
    favorite: entry.favorite === true,
  };
}

/** The typed port, or 22 when the text is not a number or is 0. */
export function formPort(typed: string): number {
  const value = Number(typed);
  return typed.trim() === '' || Number.isNaN(value) || value === 0 ? 22 : value;
}

/** The entry fields a form saves; null when the address is blank. */
export function formFields(values: HostFormValues): EntryFields | null {
  const host = values.host.trim();
  if (host === '') return null;
  const fields: EntryFields = {
    ...values,
    host,
    port: values.port > 0 ? values.port : 22,
    name: values.name.trim() || host,
    tags: parseTags([values.tags]),
  };
  if (values.jumpPort === undefined) delete fields.jumpPort;
  return fields;
}
