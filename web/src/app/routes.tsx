// The page drawn for each workspace page name. Settings shows the desktop
// update panel, which the app hands in.
import type { ComponentType } from 'react';
import { LedgerPage } from '@/features/ledger/LedgerPage';
import { OverviewPage } from '@/features/overview/OverviewPage';
import { PartnersPage } from '@/features/partners/PartnersPage';
import { ProductsPage } from '@/features/products/ProductsPage';
import { SettingsPage } from '@/features/settings/SettingsPage';
import { DesktopUpdatePanel } from '@/features/updates/DesktopUpdatePanel';
import { WarehousePage } from '@/features/warehouse/WarehousePage';
import type { WorkspacePageName } from '@/lib/workspace';

const PAGES: Record<WorkspacePageName, ComponentType> = {
  Overview: OverviewPage,
  Products: ProductsPage,
  'Stock ledger': LedgerPage,
  Warehouse: WarehousePage,
  Partners: PartnersPage,
  Settings: SettingsWithUpdates,
};

function SettingsWithUpdates() {
  return <SettingsPage updatePanel={<DesktopUpdatePanel />} />;
}

export function WorkspacePage({ page }: { page: WorkspacePageName }) {
  const Page = PAGES[page];
  return <Page />;
}
