import { useStore } from 'zustand';
import { corvix } from '../../../api';
import { createAccountStore, type AccountState } from './accountStore';

export const accountStore = createAccountStore(corvix);

export function useAccount<T>(selector: (state: AccountState) => T): T {
  return useStore(accountStore, selector);
}
