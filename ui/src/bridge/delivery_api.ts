// The bridge operations of the Delivery screen: the presets and example specs, opening, saving and sharing a
// spec, the check itself and its stop, and everything done with a finished report (documents, CSV, receipt, QC
// sheet, bext copies, the reply and a null test of any files).

import { Channel, invokerOf, type NoArgs } from './bridge';
import type {
  BextCopies,
  CheckEvent,
  DeliveryReport,
  DeliverySpec,
  LoudnessPreset,
  NullResult,
  ReceiptComparison,
  ReplyRequest,
  SpecPackage,
} from '../records/delivery_records';

export interface DeliveryOperations {
  deliveryPresets(): Promise<LoudnessPreset[]>;
  deliveryExamples(): Promise<DeliverySpec[]>;
  deliveryOpenSpec(path: string): Promise<DeliverySpec>;
  deliverySaveSpec(path: string, spec: DeliverySpec, original: DeliverySpec | null, offsetMins: number): Promise<DeliverySpec>;
  specShareNote(spec: DeliverySpec): Promise<string>;
  specSharePackage(spec: DeliverySpec, folder: string): Promise<SpecPackage>;
  deliveryCheck(root: string, spec: DeliverySpec, onEvent: Channel<CheckEvent>): Promise<DeliveryReport>;
  deliveryCancel(): Promise<null>;
  // `branding` is the studio profile's report branding, or null for none.
  deliveryExportDocument(report: DeliveryReport, path: string, branding: unknown, offsetMins: number): Promise<null>;
  deliveryReportCsv(report: DeliveryReport): Promise<string>;
  // The receipt and its text twin of the checked `folder`, written into it, or into `into` when given.
  receiptSave(report: DeliveryReport, folder: string, offsetMins: number, into?: string): Promise<string[]>;
  receiptCompare(receiptPath: string, root: string): Promise<ReceiptComparison>;
  deliveryWriteQc(report: DeliveryReport, folder: string): Promise<string[]>;
  deliveryWriteBext(report: DeliveryReport, folder: string): Promise<BextCopies>;
  deliveryReply(report: DeliveryReport, request: ReplyRequest): Promise<string>;
  deliveryNullTest(mix: string, stems: string[], maxResidualDb: number | null): Promise<NullResult>;
}

export interface DeliveryCommands {
  delivery_presets: { args: NoArgs; answer: LoudnessPreset[] };
  delivery_examples: { args: NoArgs; answer: DeliverySpec[] };
  delivery_open_spec: { args: { path: string }; answer: DeliverySpec };
  delivery_save_spec: { args: { path: string; spec: DeliverySpec; original: DeliverySpec | null; offsetMins: number }; answer: DeliverySpec };
  spec_share_note: { args: { spec: DeliverySpec }; answer: string };
  spec_share_package: { args: { spec: DeliverySpec; folder: string }; answer: SpecPackage };
  delivery_check: { args: { root: string; spec: DeliverySpec; onEvent: Channel<CheckEvent> }; answer: DeliveryReport };
  delivery_cancel: { args: NoArgs; answer: null };
  delivery_export_document: { args: { report: DeliveryReport; path: string; branding: unknown; offsetMins: number }; answer: null };
  delivery_report_csv: { args: { report: DeliveryReport }; answer: string };
  receipt_save: { args: { report: DeliveryReport; folder: string; offsetMins: number; into?: string }; answer: string[] };
  receipt_compare: { args: { receiptPath: string; root: string }; answer: ReceiptComparison };
  delivery_write_qc: { args: { report: DeliveryReport; folder: string }; answer: string[] };
  delivery_write_bext: { args: { report: DeliveryReport; folder: string }; answer: BextCopies };
  delivery_reply: { args: { report: DeliveryReport; request: ReplyRequest }; answer: string };
  delivery_null_test: { args: { mix: string; stems: string[]; maxResidualDb: number | null }; answer: NullResult };
}

const invoke = invokerOf<DeliveryCommands>();

export function deliveryOperations(): DeliveryOperations {
  return {
    deliveryPresets: () => invoke('delivery_presets'),
    deliveryExamples: () => invoke('delivery_examples'),
    deliveryOpenSpec: (path) => invoke('delivery_open_spec', { path }),
    deliverySaveSpec: (path, spec, original, offsetMins) => invoke('delivery_save_spec', { path, spec, original, offsetMins }),
    specShareNote: (spec) => invoke('spec_share_note', { spec }),
    specSharePackage: (spec, folder) => invoke('spec_share_package', { spec, folder }),
    deliveryCheck: (root, spec, onEvent) => invoke('delivery_check', { root, spec, onEvent }),
    deliveryCancel: () => invoke('delivery_cancel'),
    deliveryExportDocument: (report, path, branding, offsetMins) => invoke('delivery_export_document', { report, path, branding, offsetMins }),
    deliveryReportCsv: (report) => invoke('delivery_report_csv', { report }),
    receiptSave: (report, folder, offsetMins, into) => invoke('receipt_save', into === undefined ? { report, folder, offsetMins } : { report, folder, offsetMins, into }),
    receiptCompare: (receiptPath, root) => invoke('receipt_compare', { receiptPath, root }),
    deliveryWriteQc: (report, folder) => invoke('delivery_write_qc', { report, folder }),
    deliveryWriteBext: (report, folder) => invoke('delivery_write_bext', { report, folder }),
    deliveryReply: (report, request) => invoke('delivery_reply', { report, request }),
    deliveryNullTest: (mix, stems, maxResidualDb) => invoke('delivery_null_test', { mix, stems, maxResidualDb }),
  };
}
