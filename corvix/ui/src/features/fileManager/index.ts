// The file manager as the shell sees it: the pane of a tab, the transfer centre
// and the queue's active count for the reload guard.

export { transferQueue } from './store/transferQueueStore';
export { FileManager, TransferCenter } from './views/FileManager';
export { FLOAT_STACK_ID } from './views/floatStack';
