// The CSV import dialog: a catalogue with opening stock at one location.
// The file is read and checked here; the rows go as one request.
import { Download, Upload } from 'lucide-react';
import { useEffect, useReducer, useRef, useState, type ChangeEvent } from 'react';
import { DialogFooter, FormDialog } from '@/components/FormDialog';
import { useWrite } from '@/hooks/useWrite';
import { importProducts, failureText, CSV_SIZE_LIMIT } from '@/lib/api';
import { saveFile } from '@/lib/files';
import { NO_ERROR, nextErrorLine } from '@/lib/workspace';
import type { ImportProductRow, ImportResult, LocationRow } from '@/lib/snapshot';
import { TEMPLATE_FILE_NAME, TEMPLATE_TYPE, catalogueText, csvToImportRows, templateCsv } from './csv';

export interface ImportDialogProps {
  open: boolean;
  locations: LocationRow[];
  defaultLocation: number;
  onClose: () => void;
  // Reloads the snapshot, then shows the import toast.
  onImported: (result: ImportResult) => Promise<void>;
}

const PREVIEW_ROWS = 8;

export function ImportDialog(props: ImportDialogProps) {
  return props.open ? <OpenImportDialog {...props} /> : null;
}

function startLocation(defaultLocation: number, locations: LocationRow[]): number {
  return defaultLocation || locations[0]?.id || 1;
}

async function readRows(file: File): Promise<ImportProductRow[]> {
  if (file.size > CSV_SIZE_LIMIT) throw new Error('CSV file exceeds the 10 MB limit.');
  const rows = csvToImportRows(catalogueText(new Uint8Array(await file.arrayBuffer())));
  if (rows.length === 0) throw new Error('No product rows found in the CSV file.');
  return rows;
}

function OpenImportDialog({ locations, defaultLocation, onClose, onImported }: ImportDialogProps) {
  const [rows, setRows] = useState<ImportProductRow[]>([]);
  const [location, setLocation] = useState(() => startLocation(defaultLocation, locations));
  const { busy: importing, running, run } = useWrite();
  const [errorLine, reportError] = useReducer(nextErrorLine, NO_ERROR);
  const error = errorLine.text;
  const reading = useRef(0);

  useEffect(() => {
    setLocation(startLocation(defaultLocation, locations));
    setRows([]);
    // A failed template save stays until the person acts, as on the shell's
    // error line.
    reportError({ kind: 'load-applied' });
    // Only a change of the default location starts afresh, not new locations.
  }, [defaultLocation]);

  const chooseFile = async (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = '';
    if (!file) return;
    const attempt = ++reading.current;
    setRows([]);
    reportError({ kind: 'cleared' });
    try {
      const parsed = await readRows(file);
      if (attempt === reading.current) setRows(parsed);
    } catch (failure) {
      if (attempt === reading.current) reportError({ kind: 'failed', text: failureText(failure) });
    }
  };

  const runImport = async () => {
    if (rows.length === 0) return;
    await run(async () => {
      reportError({ kind: 'cleared' });
      try {
        await onImported(await importProducts(rows, location));
        onClose();
      } catch (failure) {
        reportError({ kind: 'failed', text: failureText(failure) });
      }
    });
  };

  // A cancelled save says nothing; a failed one shows in the dialog until
  // the next save starts or something else takes its place.
  const downloadTemplate = async () => {
    reportError({ kind: 'save-started' });
    try {
      await saveFile(new Blob([templateCsv()], { type: TEMPLATE_TYPE }), TEMPLATE_FILE_NAME);
    } catch (failure) {
      reportError({ kind: 'save-failed', text: failureText(failure) });
    }
  };

  const requestClose = () => {
    if (!running()) onClose();
  };

  return (
    <FormDialog className="import-dialog" titleId="import-title" eyebrow="BULK ONBOARDING" title="Import products from CSV" busy={importing} onClose={requestClose}>
      <div className="import-actions-bar">
        <button type="button" className="button secondary compact" onClick={() => void downloadTemplate()}>
          <Download size={15} aria-hidden="true" />
          Download CSV Template
        </button>
        <label className={`button secondary compact file-choice${importing ? ' disabled' : ''}`}>
          <Upload size={15} aria-hidden="true" />
          Choose CSV File
          <input type="file" className="visually-hidden" accept=".csv,text/csv" disabled={importing} onChange={(event) => void chooseFile(event)} />
        </label>
      </div>
      <p className="import-note">Save Excel catalogs as CSV. Existing SKUs and duplicate barcodes are skipped.</p>
      <label>
        Opening stock location
        <select value={location} onChange={(event) => setLocation(Number(event.target.value))}>
          {locations.map((item) => (
            <option key={item.id} value={item.id}>
              {item.name}
            </option>
          ))}
        </select>
      </label>
      {rows.length > 0 && <ImportPreview rows={rows} />}
      <DialogFooter
        error={error}
        busy={importing}
        onCancel={requestClose}
        saveLabel={`Import ${rows.length} products`}
        busyLabel="Importing…"
        saveDisabled={rows.length === 0}
        onSave={() => void runImport()}
      />
    </FormDialog>
  );
}

function ImportPreview({ rows }: { rows: ImportProductRow[] }) {
  return (
    <>
      <div className="import-preview table-wrap">
        <table>
          <thead>
            <tr>
              <th>SKU</th>
              <th>Name</th>
              <th>Unit</th>
              <th>Cost</th>
              <th>Sell</th>
              <th>Opening</th>
            </tr>
          </thead>
          <tbody>
            {rows.slice(0, PREVIEW_ROWS).map((row, index) => (
              <tr key={index}>
                <td title={row.sku}>{row.sku}</td>
                <td title={row.name}>{row.name}</td>
                <td>{row.unit}</td>
                <td>{row.cost_price.toFixed(2)}</td>
                <td>{row.selling_price.toFixed(2)}</td>
                <td>{row.opening_stock}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      {rows.length > PREVIEW_ROWS && <p className="import-note">Showing 8 of {rows.length} rows.</p>}
    </>
  );
}
