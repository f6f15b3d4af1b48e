// The bridge operations of the Check-a-spec screen: opening a spec or a receipt, checking a delivery against the
// spec in the file, and comparing that check with the sender's. Comparing files with a receipt, saving a receipt
// and the report's CSV are the Delivery screen's operations.

import { askPaths, type PathRequest } from './paths';
import { Channel, invokerOf } from './bridge';
import type { CheckEvent, DeliveryReport } from '../records/delivery_records';
import type { GivenSpec, OpenedReceipt } from '../records/receipt_records';

export interface GivenOperations {
  givenSpecOpen(path: string): Promise<GivenSpec>;
  receiptOpen(path: string): Promise<OpenedReceipt>;
  givenSpecCheck(specPath: string, root: string, onEvent: Channel<CheckEvent>): Promise<DeliveryReport>;
  receiptResultsChanged(receiptPath: string, report: DeliveryReport): Promise<string[]>;
}

export const SPEC_PICKER: PathRequest = {
  title: 'Open a spec you were given',
  choose: 'file',
  filter: { name: 'Vorn delivery spec or receipt', extensions: ['vornspec', 'vorncheck'] },
};
export const RECEIPT_PICKER: PathRequest = { title: 'Open a check receipt', choose: 'file', filter: { name: 'Vorn check receipt', extensions: ['vorncheck'] } };
export const DELIVERY_PICKER: PathRequest = { title: 'Choose the delivery folder', choose: 'folder' };
export const RECEIPT_FOLDER_PICKER: PathRequest = { title: 'Choose where to save the receipt', choose: 'folder' };

export async function pickPath(request: PathRequest): Promise<string | null> {
  return (await askPaths(request))?.[0] ?? null;
}

export interface GivenCommands {
  given_spec_open: { args: { path: string }; answer: GivenSpec };
  receipt_open: { args: { path: string }; answer: OpenedReceipt };
  given_spec_check: { args: { specPath: string; root: string; onEvent: Channel<CheckEvent> }; answer: DeliveryReport };
  receipt_results_changed: { args: { receiptPath: string; report: DeliveryReport }; answer: string[] };
}

const invoke = invokerOf<GivenCommands>();

export function givenOperations(): GivenOperations {
  return {
    givenSpecOpen: (path) => invoke('given_spec_open', { path }),
    receiptOpen: (path) => invoke('receipt_open', { path }),
    givenSpecCheck: (specPath, root, onEvent) => invoke('given_spec_check', { specPath, root, onEvent }),
    receiptResultsChanged: (receiptPath, report) => invoke('receipt_results_changed', { receiptPath, report }),
  };
}
