// The stock status of one product as the catalogue shows it: the first rule
// that fits decides. Reservations do not count here; the on-hand total is
// compared with the product's minimum.
import type { ProductRow } from '@/lib/snapshot';

export interface StockStatus {
  text: 'Archived' | 'Out of stock' | 'Low stock' | 'In stock';
  badge: 'cancelled' | 'pending' | 'confirmed';
}

export function stockStatus(product: Pick<ProductRow, 'archived' | 'quantity' | 'minimum'>): StockStatus {
  if (product.archived) return { text: 'Archived', badge: 'cancelled' };
  if (product.quantity === 0) return { text: 'Out of stock', badge: 'cancelled' };
  if (product.quantity <= product.minimum) return { text: 'Low stock', badge: 'pending' };
  return { text: 'In stock', badge: 'confirmed' };
}
