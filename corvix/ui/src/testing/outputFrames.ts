/** A frame laid out as the headless host writes terminal output. */
export function outputFrame(kind: number, tabId: string, data: string): ArrayBuffer {
  const encoder = new TextEncoder();
  const id = encoder.encode(tabId);
  const text = encoder.encode(data);
  const bytes = new Uint8Array(3 + id.length + text.length);
  bytes.set([kind, id.length & 0xff, id.length >> 8]);
  bytes.set(id, 3);
  bytes.set(text, 3 + id.length);
  return bytes.buffer;
}
