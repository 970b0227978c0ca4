// The modal dialog of one warehouse operation, drawn from the operation's
// entry in the operations table. It is created afresh at each opening,
// never per snapshot: the lists follow each new snapshot while the typed
// values stay, and the values the service checks against (`expected`) are
// read from the newest snapshot at submit.
import { Fragment, useRef, type FormEvent } from 'react';
import { DialogFooter, FormDialog } from '@/components/FormDialog';
import type { WarehouseOperation } from '@/lib/api';
import type { OperationsSnapshot, OrderRow, ProductRow } from '@/lib/snapshot';
import type { OrderGroup } from './documents/orderGroups';
import { NO_OPEN_ORDERS, OPERATION_FORMS, isBlocked } from './operationForms';
import { renderField, type FieldContext, type OperationChoices } from './OperationFields';
import type { OperationKey } from './operations';
import type { ChoiceOptions } from '@/components/ChoiceSelect';
import type { Lookups } from './WarehousePanels';

interface OperationDialogProps {
  operation: OperationKey;
  data: OperationsSnapshot;
  activeProducts: ProductRow[];
  // Option lists, memoised per product list so a refresh keeps them.
  productOptions: ChoiceOptions;
  orderLineOptions: ChoiceOptions;
  openLines: OrderRow[];
  openGroups: OrderGroup[];
  names: Lookups;
  choices: OperationChoices;
  saving: boolean;
  error: string;
  setError: (text: string) => void;
  onRun: (payload: WarehouseOperation) => void;
  onClose: () => void;
}

export function OperationDialog(props: OperationDialogProps) {
  const { operation, data, activeProducts, openLines, openGroups, choices, saving, error, setError } = props;
  const form = OPERATION_FORMS[operation];
  const scanField = useRef<HTMLInputElement>(null);
  const unitsField = useRef<HTMLInputElement>(null);
  const shownGroup = openGroups.find((group) => group.key === choices.groupKey) ?? openGroups[0];
  const blocked = isBlocked(form.needs, { activeProducts: activeProducts.length, openLines: openLines.length });

  // The scan field when the form has one, else the first enabled input.
  const firstField = (dialog: HTMLDialogElement) =>
    scanField.current ?? dialog.querySelector<HTMLElement>('input:not([disabled]), select:not([disabled])');

  const context: FieldContext = {
    data,
    names: props.names,
    choices,
    activeProducts,
    productOptions: props.productOptions,
    orderLineOptions: props.orderLineOptions,
    openLines,
    openGroups,
    shownGroup,
    scanField,
    unitsField,
    onScanned: (productId) => {
      choices.setProductId(productId);
      setError('');
      unitsField.current?.focus();
    },
    onScanMiss: setError,
  };

  const submit = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    const fields = new FormData(event.currentTarget);
    props.onRun(
      form.request({
        text: (name) => String(fields.get(name) ?? ''),
        product: choices.productId,
        location: choices.locationId,
        reason: choices.reason,
        lineKeys: choices.lineKeys,
        shownLines: shownGroup?.lines ?? [],
        balances: data.balances,
      }),
    );
  };

  return (
    <FormDialog
      id="warehouse-operation-dialog"
      className="operation-dialog"
      titleId="operation-heading"
      title={form.label}
      closeLabel="Close operation"
      busy={saving}
      onClose={props.onClose}
      initialFocus={firstField}
    >
      <form id="warehouse-operation-form" className="operation-form" aria-labelledby="operation-heading" onSubmit={submit}>
        {blocked && form.needs === 'openLine' && (
          <p className="hint" role="status">
            {NO_OPEN_ORDERS}
          </p>
        )}
        <fieldset disabled={saving}>
          <div className="warehouse-fields form-grid">
            {form.fields.map((field) => (
              <Fragment key={field.kind}>{renderField(field, context)}</Fragment>
            ))}
          </div>
          <DialogFooter error={error} busy={saving} onCancel={props.onClose} saveLabel={form.label} saveDisabled={blocked} errorBelow />
        </fieldset>
      </form>
    </FormDialog>
  );
}
