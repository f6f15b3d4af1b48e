// The bridge operations of the Check-a-spec screen: opening a spec or a receipt, comparing a delivery with its
// receipt, checking it against the spec, and saving the receipt of that check.

import { askPaths, type PathRequest } from './api';
import { Channel, invoke } from './bridge';
import type { CheckEvent, DeliveryReport, GivenSpec, OpenedReceipt, ReceiptComparison } from './delivery_records';

export interface GivenOperations {
  givenSpecOpen(path: string): Promise<GivenSpec>;
  receiptOpen(path: string): Promise<OpenedReceipt>;
  receiptCompare(receiptPath: string, root: string): Promise<ReceiptComparison>;
  givenSpecCheck(specPath: string, root: string, onEvent: Channel<CheckEvent>): Promise<DeliveryReport>;
  receiptResultsChanged(receiptPath: string, report: DeliveryReport): Promise<string[]>;
  deliveryCancel(): Promise<null>;
  // The receipt file and its text twin, as written.
  receiptSave(report: DeliveryReport, folder: string, offsetMins: number): Promise<string[]>;
  deliveryReportCsv(report: DeliveryReport): Promise<string>;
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

export function givenOperations(): GivenOperations {
  return {
    givenSpecOpen: (path) => invoke('given_spec_open', { path }),
    receiptOpen: (path) => invoke('receipt_open', { path }),
    receiptCompare: (receiptPath, root) => invoke('receipt_compare', { receiptPath, root }),
    givenSpecCheck: (specPath, root, onEvent) => invoke('given_spec_check', { specPath, root, onEvent }),
    receiptResultsChanged: (receiptPath, report) => invoke('receipt_results_changed', { receiptPath, report }),
    deliveryCancel: () => invoke('delivery_cancel'),
    receiptSave: (report, folder, offsetMins) => invoke('receipt_save', { report, folder, offsetMins }),
    deliveryReportCsv: (report) => invoke('delivery_report_csv', { report }),
  };
}
