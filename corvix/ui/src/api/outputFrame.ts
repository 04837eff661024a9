// Terminal output from the headless host as one binary WebSocket message:
// byte 0 the kind (OUTPUT_FRAME_KIND), bytes 1-2 the terminal id's length n in
// bytes (little-endian), n bytes of id, then the output text, all UTF-8.
import { EVENT_NAMES } from './eventNames';

export const OUTPUT_FRAME_KIND = 1;
const HEADER = 3;

export interface OutputEnvelope {
  event: string;
  payload: { tabId: string; data: string };
}

const utf8 = new TextDecoder();

/** The frame as a terminal:output envelope; null for a frame of another kind or cut short. */
export function readOutputFrame(frame: ArrayBuffer): OutputEnvelope | null {
  const bytes = new Uint8Array(frame);
  if (bytes.length < HEADER || bytes[0] !== OUTPUT_FRAME_KIND) return null;
  const idEnd = HEADER + (bytes[1] | (bytes[2] << 8));
  if (idEnd > bytes.length) return null;
  return {
    event: EVENT_NAMES.TERMINAL_OUTPUT,
    payload: { tabId: utf8.decode(bytes.subarray(HEADER, idEnd)), data: utf8.decode(bytes.subarray(idEnd)) },
  };
}
