// What the shell shows for each page: its sidebar picture, header title and
// subtitle.
import { ArrowLeftRight, LayoutDashboard, Package, Settings, Users, Warehouse, type LucideIcon } from 'lucide-react';
import type { WorkspacePageName } from '@/lib/workspace';

interface PageInfo {
  Icon: LucideIcon;
  title: string;
  subtitle: string;
}

export const PAGE_INFO: Record<WorkspacePageName, PageInfo> = {
  Overview: { Icon: LayoutDashboard, title: 'Inventory overview', subtitle: 'Stock, orders, and warehouse activity. Everything you need to keep moving.' },
  Products: { Icon: Package, title: 'Products', subtitle: 'An organized home for every item you carry.' },
  'Stock ledger': { Icon: ArrowLeftRight, title: 'Stock ledger', subtitle: 'Every movement recorded. Every unit accounted for.' },
  Warehouse: { Icon: Warehouse, title: 'Warehouse', subtitle: 'One connected view of your local stock.' },
  Partners: { Icon: Users, title: 'Partners', subtitle: 'Supplier and customer contacts and order history.' },
  Settings: { Icon: Settings, title: 'Settings', subtitle: 'Make this workspace feel like yours.' },
};
