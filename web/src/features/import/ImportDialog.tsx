// The CSV import dialog: a catalogue with opening stock at one location.
import type { ImportResult, LocationRow } from '@/lib/snapshot';

export interface ImportDialogProps {
  open: boolean;
  locations: LocationRow[];
  defaultLocation: number;
  onClose: () => void;
  // Reloads the snapshot, then shows the import toast.
  onImported: (result: ImportResult) => Promise<void>;
}

export function ImportDialog(_props: ImportDialogProps) {
  return null;
}
