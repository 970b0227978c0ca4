// The "Partners" page: suppliers and customers with their order history.
import type { DocumentRow, OrderRow, PartnerRow } from '@/lib/snapshot';

export interface PartnersPageProps {
  partners: PartnerRow[];
  orders: OrderRow[];
  documents: DocumentRow[];
  onRefresh: () => Promise<void>;
}

export function PartnersPage(_props: PartnersPageProps) {
  return <section className="panel empty">Partners</section>;
}
