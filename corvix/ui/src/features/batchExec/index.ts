export { BatchExecDialog } from './views/BatchExecDialog';
