// The "Partners" page: suppliers and customers with their order history,
// and the dialog that adds or edits one partner.
import { Building2, Pencil, Plus, Trash2, Users } from 'lucide-react';
import { useMemo, useState } from 'react';
import { usePinnedActions } from '@/hooks/usePinnedActions';
import { useWrite } from '@/hooks/useWrite';
import { warehouseOperation, failureText } from '@/lib/api';
import { focusReturn } from '@/lib/focus';
import { useWorkspace } from '@/hooks/useWorkspace';
import type { DocumentRow, OrderRow, PartnerKind, PartnerRow } from '@/lib/snapshot';
import { PartnerDialog, type PartnerFields } from './PartnerDialog';
import { ordersOfPartners } from './partnerOrders';
import { AlertLine } from '@/components/AlertLine';

const dash = (text: string) => (text === '' ? '—' : text);

export function PartnersPage() {
  const { snapshot, refreshSnapshot: onRefresh } = useWorkspace();
  const { partners, orders, documents } = snapshot.operations;
  const [kind, setKind] = useState<PartnerKind>('supplier');
  const [edited, setEdited] = useState<PartnerRow | null>(null);
  const [dialogOpen, setDialogOpen] = useState(false);
  const { busy: saving, running, run } = useWrite();
  const [error, setError] = useState('');

  const suppliers = useMemo(() => partners.filter((partner) => partner.kind === 'supplier'), [partners]);
  const customers = useMemo(() => partners.filter((partner) => partner.kind === 'customer'), [partners]);
  const shown = kind === 'supplier' ? suppliers : customers;

  const openDialog = (partner: PartnerRow | null) => {
    setEdited(partner);
    setError('');
    setDialogOpen(true);
  };

  const save = (fields: PartnerFields) =>
    run(async () => {
      setError('');
      try {
        await warehouseOperation({ action: 'save_partner', id: edited?.id ?? null, ...fields });
        setDialogOpen(false);
        setEdited(null);
        await onRefresh();
      } catch (failure) {
        setError(failureText(failure));
      }
    });

  // The row's buttons are disabled until the reload is drawn, and then the
  // row is gone: the focus goes to the same button of the row now in its
  // place.
  const remove = async (partner: PartnerRow) => {
    if (running()) return;
    const used = focusReturn();
    if (!window.confirm(`Delete ${partner.name}? Existing orders will keep their partner name.`)) return;
    const ran = await run(async () => {
      setError('');
      try {
        await warehouseOperation({ action: 'delete_partner', id: partner.id });
        await onRefresh();
      } catch (failure) {
        setError(failureText(failure));
      }
    });
    if (ran) used.giveBack();
  };

  return (
    <section className="panel partners-panel">
      <PartnerTabs kind={kind} suppliers={suppliers.length} customers={customers.length} onKind={setKind} onAdd={() => openDialog(null)} />
      {!dialogOpen && <AlertLine text={error} className="page-error" />}
      <PartnerTable
        partners={shown}
        orders={orders}
        documents={documents}
        saving={saving}
        onEdit={openDialog}
        onDelete={(partner) => void remove(partner)}
      />
      {shown.length === 0 && <NoPartners kind={kind} />}
      {dialogOpen && (
        <PartnerDialog
          key={edited ? `partner-${edited.id}` : `new-${kind}`}
          partner={edited}
          kind={kind}
          saving={saving}
          error={error}
          onSave={(fields) => void save(fields)}
          onClose={() => {
            if (!running()) setDialogOpen(false);
          }}
        />
      )}
    </section>
  );
}

interface PartnerTabsProps {
  kind: PartnerKind;
  suppliers: number;
  customers: number;
  onKind: (kind: PartnerKind) => void;
  onAdd: () => void;
}

function PartnerTabs({ kind, suppliers, customers, onKind, onAdd }: PartnerTabsProps) {
  return (
    <div className="panel-head">
      <div className="partner-tabs" role="tablist" aria-label="Partner directory">
        {(
          [
            ['supplier', Building2, `Suppliers (${suppliers})`],
            ['customer', Users, `Customers (${customers})`],
          ] as const
        ).map(([value, Icon, text]) => (
          <button
            key={value}
            type="button"
            role="tab"
            aria-selected={kind === value}
            className={`button ${kind === value ? 'primary' : 'secondary'} compact`}
            onClick={() => onKind(value)}
          >
            <Icon size={15} aria-hidden="true" />
            {text}
          </button>
        ))}
      </div>
      <button type="button" className="button primary compact" onClick={onAdd}>
        <Plus size={15} aria-hidden="true" />
        Add {kind}
      </button>
    </div>
  );
}

interface PartnerTableProps {
  partners: PartnerRow[];
  orders: OrderRow[];
  documents: DocumentRow[];
  saving: boolean;
  onEdit: (partner: PartnerRow) => void;
  onDelete: (partner: PartnerRow) => void;
}

function PartnerTable({ partners, orders, documents, saving, onEdit, onDelete }: PartnerTableProps) {
  const pinActions = usePinnedActions();
  const ordersByPartner = useMemo(() => ordersOfPartners(partners, orders, documents), [partners, orders, documents]);
  return (
    <div className="table-wrap" ref={pinActions}>
      <table>
        <thead>
          <tr>
            <th>NAME</th>
            <th>PHONE</th>
            <th>EMAIL</th>
            <th>ADDRESS</th>
            <th>ORDERS</th>
            <th>ACTIONS</th>
          </tr>
        </thead>
        <tbody>
          {partners.map((partner) => {
            const partnerOrders = ordersByPartner.get(partner.id) ?? [];
            return (
              <tr key={partner.id}>
                <td>
                  <strong>{partner.name}</strong>
                  {partner.notes !== '' && <small>{partner.notes}</small>}
                </td>
                <td>{dash(partner.phone)}</td>
                <td>{dash(partner.email)}</td>
                <td>{dash(partner.address)}</td>
                <td>
                  <details className="partner-orders">
                    <summary>{partnerOrders.length} orders</summary>
                    <ul>
                      {partnerOrders.map((order) => (
                        <li key={order.key}>{order.reference}</li>
                      ))}
                    </ul>
                  </details>
                </td>
                <td>
                  <div className="actions">
                    <button type="button" className="icon-button" title="Edit partner" aria-label="Edit partner" disabled={saving} onClick={() => onEdit(partner)}>
                      <Pencil size={16} aria-hidden="true" />
                    </button>
                    <button type="button" className="icon-button" title="Delete partner" aria-label="Delete partner" disabled={saving} onClick={() => onDelete(partner)}>
                      <Trash2 size={16} aria-hidden="true" />
                    </button>
                  </div>
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}

function NoPartners({ kind }: { kind: PartnerKind }) {
  return (
    <div className="empty">
      {kind === 'supplier' ? <Building2 size={40} aria-hidden="true" /> : <Users size={40} aria-hidden="true" />}
      <h3>No {kind}s saved yet</h3>
      <p>Save {kind} contacts here to select them quickly in purchase and sales orders.</p>
    </div>
  );
}
